// The widget socket's inbound side: each input line is one text frame after
// a valid hello. Every decoded message is checked against the limits the
// decoder promises, and the server's encoders are fed the decoded texts and
// the raw input: whatever text they get, they must write well-formed JSON.
#include <boost/json.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "FuzzLog.h"
#include "controls/uVxWidgetProtocol.h"

namespace {

using namespace zeb;

void Check(bool ok) {
  if (!ok) std::abort();
}

void MustBeJson(const std::string& text) {
  std::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  Check(!ec && v.is_object());
}

void Inspect(const TWidgetMessage& message) {
  std::visit(
      [](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, TWidgetKey>) {
          Check(m.sc >= 1 && m.sc <= 511 && m.m <= 127 && m.ch <= 0x10FFFF);
        } else if constexpr (std::is_same_v<T, TWidgetMouse>) {
          Check(m.x >= -kWidgetMaxCoordinate && m.x <= kWidgetMaxCoordinate);
          Check(m.y >= -kWidgetMaxCoordinate && m.y <= kWidgetMaxCoordinate);
        } else if constexpr (std::is_same_v<T, TWidgetAttach>) {
          Check(m.bag.size() <= kWidgetMaxBagEntries);
          for (const auto& [name, value] : m.bag) {
            Check(name.size() <= kWidgetMaxBagName && value.size() <= kWidgetMaxBagValue);
            MustBeJson(EncodeNotice(name + "=" + value));
          }
          Check(m.w >= 0 && m.h >= 0 && m.dpr > 0);
        } else if constexpr (std::is_same_v<T, TWidgetResize>) {
          Check(m.w >= 0 && m.w <= kWidgetMaxCanvas && m.h >= 0 && m.h <= kWidgetMaxCanvas);
        } else if constexpr (std::is_same_v<T, TWidgetPaste> || std::is_same_v<T, TWidgetText>) {
          TWidgetSelection sel;
          sel.text = m.s;
          MustBeJson(EncodeSelection(sel));
        } else if constexpr (std::is_same_v<T, TWidgetSet>) {
          MustBeJson(EncodeResult(m.id, false, m.p, m.v));
        } else if constexpr (std::is_same_v<T, TWidgetCall>) {
          Check(m.a.size() <= kWidgetMaxArgs);
          MustBeJson(EncodeResult(m.id, true, {}, m.a.empty() ? TWidgetScalar{} : m.a.front()));
        } else if constexpr (std::is_same_v<T, TWidgetAnswer>) {
          Check(m.result >= 1 && m.result <= 3);
          if (const auto* fields = std::get_if<TWidgetAnswerFields>(&m.value)) {
            Check(fields->size() <= kWidgetMaxAnswerFields);
            for (const auto& [name, value] : *fields)
              MustBeJson(EncodeDialogError(m.id, name, value));
          }
        }
      },
      message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zeb::fuzz::LogNowhere();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TWidgetInbox inbox("127.0.0.1:8270", [](int, std::string_view line) {
    // Type names only ever reach the log.
    Check(line.find('"') == std::string_view::npos);
  });
  Check(inbox.Take(R"({"t":"hello","v":1,"page":"http://127.0.0.1:8270/AxEmulator.htm"})").close ==
        0);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view frame = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    auto verdict = inbox.Take(frame);
    if (verdict.message) Inspect(*verdict.message);
    if (verdict.close) break;
  }
  // The encoders with raw bytes where texts go.
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  MustBeJson(EncodeNotice(raw));
  MustBeJson(EncodeDialog(1, raw,
                          {{std::string(raw.substr(0, 16)), std::string(raw)},
                           {"raw", TWidgetRawJson{std::string(raw)}}}));
  if (auto download = EncodeDownload("x.ebc", "text/plain", raw)) MustBeJson(*download);
  return 0;
}
