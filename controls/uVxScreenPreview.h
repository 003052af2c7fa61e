// TScreenPreview: the screen styles editor's sample screen, painted by the
// emulator's own screen painter.
//
// A fixed 9 x 40 screen: "Protected normal" and "Protected high", an input
// field of each intensity (the cursor in the first), then the seven host
// colours, each followed by the same text in reverse video. Painted with
// the given settings for a canvas of the given CSS size and face metrics,
// the answer is what the widget would get for it: its layout, one full
// frame and the caret, as the widget's messages.
//
// Plain values; any thread.
#pragma once

#include <string>

#include "view/uZebPanel.h"
#include "view/uZebScreen.h"

namespace zeb {

class TFormFields;

struct TPreviewCanvas {
  int w = 480, h = 216;  // CSS pixels
  double dpr = 1;
  TFontMetrics metrics;
};

class TScreenPreview {
 public:
  static constexpr int kRows = 9, kCols = 40;

  // {"layout": {...}, "frame": {...}, "caret": {...}}: the widget's layout,
  // frame (seq 1, full) and caret messages.
  static std::string Answer(const TScreenProps& props, const TPreviewCanvas& canvas);

  // The canvas fields of a preview request: w and h (1-4096), dpr (0.25-8)
  // and the face metrics family, asc, desc, advX (0-1000) and bold. Throws
  // EFormRefused for a missing or unusable value.
  static TPreviewCanvas ReadCanvas(const TFormFields& fields);
};

}  // namespace zeb
