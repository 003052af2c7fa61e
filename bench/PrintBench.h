// Set-up shared by the printing benchmarks: one CUPS queue "ZebCap" as the
// default destination (nothing asks the printing system) and the reference
// layout: A4 landscape, Courier New 8, Space 2, Lines 50, Columns 132,
// margins left 1 and top 1.
#pragma once

#include <memory>

#include "platform/uZebPrinters.h"
#include "printing/uZebPrinter.h"

namespace zeb::bench {

inline TPrinterSnapshot CapDestinations() {
  auto list = std::make_shared<TPrinterList>();
  TPrinterDest cap;
  cap.name = "ZebCap";
  cap.kind = TPrinterKind::Cups;
  cap.isDefault = true;
  list->push_back(cap);
  return list;
}

inline TPrinterLayoutValues ReferenceLayout() {
  TPrinterLayoutValues l;
  l.setup.Device = "ZebCap";
  l.setup.Orientation = TPrinterOrientation::poLandscape;
  l.setup.Font = {"Courier New", 8};
  l.setup.LineSpacing = 2;
  l.setup.LeftCm = 1;
  l.setup.TopCm = 1;
  l.Cols = 132;
  l.Lines = 50;
  return l;
}

}  // namespace zeb::bench
