// The screen-size tool of a session form (see uVxHostSizeTool.cpp): what a
// 3270 host that writes past the buffer is told to the user, and the offer
// to reconnect with the model that holds its screen.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/uZeb3270E.h"

namespace zeb {

class THalvernForm;
class IFormTool;

// "3278-4" for IBM-3278-4-E.
std::string ShortModelName(TZeb3270TerminalType type);

// What a write past the buffer asked for, in words: the rows the host wrote
// (buffer address `address` in the `bufferRows` x `columns` buffer the
// write went to), the model that holds them (none when no model does, or
// when the buffer was the smaller screen of an Erase/Write), the status
// line's text, the dialog's question and the server log's line.
struct THostSizeReport {
  int rows = 0, columns = 0;
  std::optional<TZeb3270TerminalType> fits;
  std::string status, text, log;
};
THostSizeReport DescribeHostSize(TZeb3270TerminalType current, int address, int bufferRows,
                                 int columns);

std::unique_ptr<IFormTool> MakeHostSizeTool(THalvernForm& form);

}  // namespace zeb
