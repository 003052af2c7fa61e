#include "uEwHttpDate.h"

#include <array>
#include <climits>
#include <cstdio>
#include <ctime>

#include "uEwText.h"

namespace zeb {
namespace {

constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool Literal(std::string_view lit) {
    if (text_.substr(pos_, lit.size()) != lit) return false;
    pos_ += lit.size();
    return true;
  }
  // Exactly n digits (or 1..n when flexible).
  bool Digits(size_t n, int* value, bool flexible = false) {
    size_t start = pos_;
    int v = 0;
    while (pos_ < text_.size() && pos_ - start < n && text_[pos_] >= '0' && text_[pos_] <= '9')
      v = v * 10 + (text_[pos_++] - '0');
    size_t got = pos_ - start;
    if (got == 0 || (!flexible && got != n)) return false;
    *value = v;
    return true;
  }
  template <size_t N>
  bool Name(const std::array<std::string_view, N>& names, int* index) {
    for (size_t i = 0; i < N; ++i)
      if (Literal(names[i])) {
        *index = static_cast<int>(i);
        return true;
      }
    return false;
  }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

int64_t Compose(int year, int month, int day, int hour, int minute, int second) {
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 0 || month > 11 || day < 1 || day > kMonthDays[month] || hour > 23 || minute > 59 ||
      second > 60)
    return -1;
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month + 1), static_cast<unsigned>(day));
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

bool Clock(Cursor& c, int* h, int* m, int* s) {
  return c.Digits(2, h) && c.Literal(":") && c.Digits(2, m) && c.Literal(":") && c.Digits(2, s);
}

}  // namespace

std::string FormatHttpDate(int64_t unixSeconds) {
  // Answers of one second share their Date: keep the last text per thread.
  thread_local int64_t cachedSecond = INT64_MIN;
  thread_local std::string cachedText;
  if (unixSeconds == cachedSecond) return cachedText;
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDays[static_cast<size_t>(tm.tm_wday)].data(), tm.tm_mday,
                kMonths[static_cast<size_t>(tm.tm_mon)].data(), tm.tm_year + 1900, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  cachedSecond = unixSeconds;
  cachedText = buf;
  return cachedText;
}

int64_t ParseHttpDate(std::string_view text) {
  int wday, day, month, year, h, m, s;
  {  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
    Cursor c(text);
    if (c.Name(kDays, &wday) && c.Literal(", ") && c.Digits(2, &day) && c.Literal(" ") &&
        c.Name(kMonths, &month) && c.Literal(" ") && c.Digits(4, &year) && c.Literal(" ") &&
        Clock(c, &h, &m, &s) && c.Literal(" GMT") && c.AtEnd())
      return Compose(year, month, day, h, m, s);
  }
  {  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
    Cursor c(text);
    if (c.Name(kLongDays, &wday) && c.Literal(", ") && c.Digits(2, &day) && c.Literal("-") &&
        c.Name(kMonths, &month) && c.Literal("-") && c.Digits(2, &year) && c.Literal(" ") &&
        Clock(c, &h, &m, &s) && c.Literal(" GMT") && c.AtEnd()) {
      // Two-digit years: the nearest century that is not more than 50 years ahead.
      time_t now = time(nullptr);
      struct tm tm {};
      gmtime_r(&now, &tm);
      int thisYear = tm.tm_year + 1900;
      int full = (thisYear / 100) * 100 + year;
      if (full > thisYear + 50) full -= 100;
      return Compose(full, month, day, h, m, s);
    }
  }
  {  // asctime: Sun Nov  6 08:49:37 1994
    Cursor c(text);
    if (c.Name(kDays, &wday) && c.Literal(" ") && c.Name(kMonths, &month) && c.Literal(" ") &&
        (c.Literal(" ") || true) && c.Digits(2, &day, true) && c.Literal(" ") &&
        Clock(c, &h, &m, &s) && c.Literal(" ") && c.Digits(4, &year) && c.AtEnd())
      return Compose(year, month, day, h, m, s);
  }
  return -1;
}

}  // namespace zeb
