// zebscreen's view of a 5250 session: the screen as text rows and as JSON
// (rows, cursor, fields with name, position, length, attribute set and
// Eab, the message line and the host's random seed). Text of non-display
// fields is never printed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/uZeb5250.h"

namespace zebscreen5250 {

inline const char* const kAttrNames[] = {
    "Protected",   "UnProtected",       "Alphanumeric",  "Numeric",        "AlphabeticOnly",
    "NumericOnly", "SignedNumeric",     "Digits",        "MagneticStripe", "High",
    "Normal",      "Invisible",         "Display",       "NonDisplay",     "Modified",
    "NonModified", "AlphanumericShift", "NumericShift",  "DupEnable",      "ByPass",
    "AutoEnter",   "FieldExitRequired", "MonoCase",      "Mandatory",      "NoAdjust",
    "RightZero",   "RightBlank",        "MandatoryFill", "KataShift"};

// Rows of the screen as shown: attribute cells, nulls and the cells of
// non-display fields blank, the session's field list deciding which those
// are, as it does for the emulator; still in the session's character set.
inline std::vector<std::string> Rows(zeb::TZeb5250& s) {
  const zeb::TZeb5250display& d = s.GetStream()->Display5250();
  const int cells = d.CellCount();
  std::vector<bool> hidden(static_cast<size_t>(cells), false);
  for (zeb::TZebField* f : s.Fields())
    if (!f->Visible())
      for (int p = f->Pos() - 1; p < f->Pos() - 1 + f->Len() && p < cells; ++p)
        if (p >= 0) hidden[static_cast<size_t>(p)] = true;
  std::vector<std::string> rows;
  for (int r = 0; r < d.Rows(); ++r) {
    std::string row;
    for (int c = 0; c < d.Columns(); ++c) {
      const size_t k = static_cast<size_t>(r * d.Columns() + c);
      const uint8_t ch = d.Chars[k];
      row += (ch < 2 || hidden[k]) ? ' ' : static_cast<char>(ch);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The JSON text; toUtf8 converts the session's characters.
template <class ToUtf8, class JsonText>
std::string Json(zeb::TZeb5250& s, ToUtf8 toUtf8, JsonText jsonText) {
  const zeb::TZeb5250display& d = s.GetStream()->Display5250();
  std::string out = "{\"rows\":[";
  const std::vector<std::string> rows = Rows(s);
  for (size_t i = 0; i < rows.size(); ++i) out += (i ? "," : "") + jsonText(toUtf8(rows[i]));
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "],\"cursor\":{\"row\":%d,\"col\":%d},\"locked\":%s,\"connected\":%s,\"fields\":[",
                d.CursorRow(), d.CursorCol(), s.IsSystemLocked() ? "true" : "false",
                s.IsConnected() ? "true" : "false");
  out += buf;
  bool first = true;
  for (zeb::TZebField* f : s.Fields()) {
    std::string text = f->Data();
    if (!f->Visible()) text.assign(text.size(), ' ');
    std::string attrs;
    for (int m = 0; m < zeb::kAttrMemberCount; ++m)
      if (zeb::HasAttr(f->Attr(), static_cast<zeb::TZEBAttrTypes>(m)))
        attrs += std::string(attrs.empty() ? "" : ",") + "\"" + kAttrNames[m] + "\"";
    std::snprintf(buf, sizeof buf, "{\"row\":%d,\"col\":%d,\"pos\":%d,\"len\":%d,\"eab\":%d,",
                  f->Row(), f->Col(), f->Pos(), f->Len(), f->Eab());
    out += (first ? "" : ",") + std::string(buf) + "\"name\":" + jsonText(f->GetName()) +
           ",\"attr\":[" + attrs + "],\"editable\":" + (f->Editable() ? "true" : "false") +
           ",\"modified\":" + (f->Modified() ? "true" : "false") +
           ",\"visible\":" + (f->Visible() ? "true" : "false") +
           ",\"text\":" + jsonText(toUtf8(text)) + "}";
    first = false;
  }
  out += "],\"message\":" + jsonText(toUtf8(s.Fields().StatusField().Data())) +
         ",\"randomSeed\":" + jsonText(s.RandomSeed()) + "}";
  return out;
}

inline void SetCursor(zeb::TZeb5250& s, int row, int col) {
  const int pos = (row - 1) * s.GetColumns() + col;
  s.EditFields().Cursor = static_cast<int16_t>(pos);
  s.Fields().Cursor = static_cast<int16_t>(pos);
  s.GetStream()->Display5250().SetCursor(pos - 1);
}

}  // namespace zebscreen5250
