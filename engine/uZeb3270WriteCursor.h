// TZeb3270stream::TWriteCursor: the state of one host write while its
// orders and characters are put into the screen buffer: the buffer address,
// the extended attributes that characters written next take, the input and
// how far it is read. One method per order; each starts at the order's
// byte, reads what follows it and moves past it. An order that is cut short
// or addresses a cell outside the buffer ends the write there (what was
// written before it stays). TZeb3270stream::Orders is its only user; the
// methods are defined inline beside it, in uZeb3270WriteCursor.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/uZeb3270stream.h"

namespace zeb {

class TZeb3270stream::TWriteCursor {
 public:
  // In text mode (no command, no WCC) each character moves the screen
  // cursor with it and NL starts a new line.
  TWriteCursor(TZeb3270stream& stream, const uint8_t* in, size_t size, bool textMode);

  // True while input is left and no order failed.
  bool More() const { return i_ < n_ && ok_; }
  uint8_t Byte() const { return p_[i_]; }
  // Ends the write: spreads the attributes placed, masks what went into
  // non-display fields, sets where input starts, and in text mode restores
  // the keyboard. False when an order failed.
  bool Finish();

  void StartField();                 // SF
  void StartFieldExtended();         // SFE
  void SetBufferAddress();           // SBA
  void SetAttribute();               // SA
  void ModifyField();                // MF (skipped)
  void InsertCursor();               // IC
  void ProgramTab();                 // PT
  void RepeatToAddress();            // RA
  void EraseUnprotectedToAddress();  // EUA
  void GraphicEscape();              // GE
  // NL in text mode: the rest of the row cleared, the next row's first cell.
  void NewLine();
  // FF, CR, EM, EO, and NL outside text mode: a blank.
  void FormatControl();
  // Any other byte: a character.
  void Character();
  // Characters up to the next order byte (at least one).
  void Characters();

 private:
  void Fail(const char* what);
  // The 12- or 14-bit address at offset at; false (and the write failed)
  // when cut short or outside the buffer.
  bool Address(size_t at, int& out);
  int Following(int cell) const { return cell + 1 < cells_ ? cell + 1 : 0; }
  // The buffer address moves on after a character; in text mode the screen
  // cursor with it.
  void Advance();
  // While the record is dumped, which record byte went to which cell.
  void NoteWrite(size_t at);
  // apl: the code is one of the APL and line-drawing set (kept raw, the
  // cell marked APL); otherwise one of the base code page.
  void PutChar(uint8_t ebcdic, size_t at, bool apl);
  // The character set a pair of type xa::kCharacterSet selects.
  static uint8_t CharSetOf(uint8_t value);
  // A field attribute at the buffer address.
  void FieldAttribute(uint8_t attr);

  TZeb3270stream& s_;
  TZeb3270display& d_;
  const uint8_t* const p_;
  const size_t n_;
  const bool textMode_;
  const int cells_;
  int c_;  // the buffer address
  // What characters written next take: their extended attribute byte, and
  // the highlighting, colour and validation it is made of.
  uint8_t eab_ = 0, highlight_ = 0, colour_ = 0, validation_ = 0;
  // The values the SA orders of this write gave (what a character written
  // next keeps for the reads).
  TXaValues xa_;
  // The character set characters written next are drawn from (cs3270).
  // The character set an SA or MF gave the characters that follow
  // (kNoCharSet: none, the field's own applies), and the set of the field
  // the cursor writes into.
  static constexpr uint8_t kNoCharSet = 0xFF;
  uint8_t charSet_ = kNoCharSet;
  uint8_t fieldCharSet_ = cs3270::kCharSetBase;
  uint8_t CurrentCharSet() const { return charSet_ != kNoCharSet ? charSet_ : fieldCharSet_; }
  // The set a Start Field Extended gave the field holding cell.
  uint8_t FieldCharSetAt(int cell) const;
  // A pair of an SFE or MF into a field's values.
  static void FieldPair(TFieldXa& f, uint8_t type, uint8_t value);
  // False after a character (and after MF): a PT then fills the rest of
  // the field with nulls.
  bool afterOrder_ = true;
  size_t i_ = 0;  // offset of the order being read
  bool ok_ = true;
};

}  // namespace zeb
