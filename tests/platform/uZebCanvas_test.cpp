#include "platform/uZebCanvas.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

TEST(CanvasRecorder, EachCallRecordsOneOpWithTheStateOfTheMoment) {
  TZebCanvas c;
  c.BrushColor = 0x102030;
  c.Clear();
  c.FillRect(1, 2, 3, 4);
  c.FontColor = 0xFFFFFF;
  c.FontStyle = kTextBold | kTextBlink;
  c.DrawCellText(5, 6, "AB");
  c.BrushColor = 0;  // later state changes leave recorded ops alone
  c.PenColor = 0x00FF00;
  c.Pixels(-1, 9, 12, 3);
  c.DrawEdge(10, 20, 30, 40, TEdgeKind::Sunken);
  c.DrawEdge(0, 0, 5, 5, TEdgeKind::Raised);
  EXPECT_EQ(c.Json(),
            "[[\"B\",1056816],[\"R\",1,2,3,4,1056816],[\"T\",5,6,\"AB\",16777215,1056816,9],"
            "[\"S\",-1,9,12,3,65280],[\"E\",10,20,30,40,\"sunken\"],[\"E\",0,0,5,5,\"raised\"]]");
}

TEST(CanvasRecorder, EmptyShapesRecordNothing) {
  TZebCanvas c;
  c.FillRect(0, 0, 0, 5);
  c.FillRect(0, 0, 5, -1);
  c.Pixels(0, 0, 1, 0);
  c.DrawEdge(0, 0, -2, 4, TEdgeKind::Raised);
  EXPECT_TRUE(c.Empty());
  EXPECT_EQ(c.Json(), "[]");
}

TEST(CanvasRecorder, TextIsEscapedForJson) {
  struct Case {
    const char* text;
    const char* json;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
      {"\r\n\t", R"("\r\n\t")"},
      {"\xC3\xA4</script>", "\"\xC3\xA4</script>\""},  // UTF-8 passes as it is
      {"x\xE2\x80\xA8y\xE2\x80\xA9", R"("x\u2028y\u2029")"},
      {"\xE2\x80", "\"\xE2\x80\""},  // a cut sequence is not read past the end
  };
  for (const Case& k : cases) {
    std::string out;
    AppendJsonString(out, k.text);
    EXPECT_EQ(out, k.json) << k.text;
  }
}

TEST(CanvasRecorder, ResetForgetsOpsButKeepsState) {
  TZebCanvas c;
  c.BrushColor = 7;
  c.Clear();
  c.Reset();
  EXPECT_TRUE(c.Empty());
  c.Clear();
  ASSERT_EQ(c.Ops().size(), 1u);
  EXPECT_EQ(c.Ops()[0].Colour, 7u);
}

}  // namespace
}  // namespace zeb
