// What the user and the log are told when a 3270 host writes past the
// buffer: the rows it wrote, the model that holds them, or that none does.
#include "controls/uVxHostSizeTool.h"

#include <gtest/gtest.h>

#include <string>

namespace zeb {
namespace {

TEST(HostSize, ReportsNameTheRowsAndTheModelThatFits) {
  struct Case {
    TZeb3270TerminalType current;
    int address, bufferRows, columns;
    int rows;
    const char* status;
    const char* log;
  } cases[] = {
      {tt3278m2E, 42 * 80 + 59, 24, 80, 43,
       "The host wrote 43 rows; this 3278-2 screen has 24. Model 3278-4 (43x80) fits.",
       "the host wrote past the 24x80 screen of IBM-3278-2-E (buffer address 3419, row 43 of 80 "
       "columns); IBM-3278-4-E (43x80) fits"},
      {tt3278m2, 26 * 80, 24, 80, 27,
       "The host wrote 27 rows; this 3278-2 screen has 24. Model 3278-3 (32x80) fits.",
       "the host wrote past the 24x80 screen of IBM-3278-2 (buffer address 2080, row 27 of 80 "
       "columns); IBM-3278-3 (32x80) fits"},
      {tt3278m4E, 44 * 80, 43, 80, 45,
       "The host wrote 45 rows; this 3278-4 screen has 43. Model 3278-5 (27x132) fits.",
       "the host wrote past the 43x80 screen of IBM-3278-4-E (buffer address 3520, row 45 of 80 "
       "columns); IBM-3278-5-E (27x132) fits"},
      {tt3278m5E, 27 * 132 + 5, 27, 132, 28,
       "The host wrote 28 rows; this 3278-5 screen has 27. No terminal model holds that screen.",
       "the host wrote past the 27x132 screen of IBM-3278-5-E (buffer address 3569, row 28 of 132 "
       "columns); no model fits"},
      // Past the 24x80 screen an Erase/Write gives a 3278-4: a larger model
      // gets the same screen from the same write.
      {tt3278m4E, 24 * 80 + 3, 24, 80, 25,
       "The host wrote 25 rows; this 3278-4 screen has 24. The host chose the size of an "
       "Erase/Write, 24 rows on every model: another model does not hold that screen.",
       "the host wrote past the 24x80 screen of IBM-3278-4-E (buffer address 1923, row 25 of 80 "
       "columns); no model fits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const THostSizeReport r = DescribeHostSize(c.current, c.address, c.bufferRows, c.columns);
    EXPECT_EQ(r.rows, c.rows);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.log, c.log);
    EXPECT_EQ(r.fits.has_value(), std::string(c.log).find("no model") == std::string::npos);
  }
  EXPECT_EQ(ShortModelName(tt3278m5E), "3278-5");
  EXPECT_EQ(ShortModelName(tt3278m3), "3278-3");
}

}  // namespace
}  // namespace zeb
