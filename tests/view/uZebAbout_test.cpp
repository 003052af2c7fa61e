#include "view/uZebAbout.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

TEST(About, VersionText) {
  struct Case {
    int major, minor, release, build;
    const char* text;
  } cases[] = {
      {2, 0, 0, 0, "2.0"}, {2, 1, 3, 45, "2.1.3 Build 45"}, {2, 0, 0, 7, "2.0 Build 7"},
      {0, 1, 0, 0, "0.1"}, {10, 12, 1, 0, "10.12.1"},       {1, -3, -1, -9, "1.0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VersionText(c.major, c.minor, c.release, c.build), c.text)
        << c.major << "." << c.minor << "." << c.release << "." << c.build;
}

TEST(About, AboutTextHasThreeLinesStartingWithTheVersion) {
  const std::string text = AboutText("2.1.3 Build 45");
  EXPECT_EQ(text.rfind("NimbEm V 2.1.3 Build 45\r\n", 0), 0u) << text;
  size_t lines = 1;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "lines end with CR LF";
}

}  // namespace
}  // namespace zeb
