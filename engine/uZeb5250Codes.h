// The 5250 data stream's vocabulary: the TN5250 record header (RFC 1205:
// record type, flags, opcodes), the commands that follow the escape byte,
// the Write To Display orders, control characters, field format and field
// control words, attribute bytes, attention identifiers and the query's
// structured field. Names only; what each code does lives in
// TZeb5250stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeb {

namespace tn5250 {
// RFC 1205 record header.
inline constexpr size_t kHeaderSize = 10;
inline constexpr uint8_t kRecordType[2] = {0x12, 0xA0};
// The variable part's length (bytes 6-9), after two reserved bytes.
inline constexpr uint8_t kVarHeaderLength = 0x04;
// Header flag byte 1.
inline constexpr uint8_t kFlagError = 0x80, kFlagAttention = 0x40, kFlagSysReq = 0x04,
                         kFlagTestReq = 0x02, kFlagHelp = 0x01;
// Header flag byte 2 (the record's byte 4 when received): a start-up
// response record.
inline constexpr uint8_t kFlagStartUpResponse = 0x10;
// Header opcodes.
inline constexpr uint8_t kOpNoOp = 0x00, kOpInvite = 0x01, kOpOutputOnly = 0x02, kOpPutGet = 0x03,
                         kOpSaveScreen = 0x04, kOpRestoreScreen = 0x05, kOpReadImmediate = 0x06,
                         kOpReadScreen = 0x08, kOpCancelInvite = 0x0A, kOpMessageOn = 0x0B,
                         kOpMessageOff = 0x0C;
// The escape byte in front of every command.
inline constexpr uint8_t kEscape = 0x04;
}  // namespace tn5250

namespace cmd5250 {  // commands (after tn5250::kEscape)
inline constexpr uint8_t kSaveScreen = 0x02, kSavePartialScreen = 0x03, kWriteToDisplay = 0x11,
                         kRestoreScreen = 0x12, kRestorePartialScreen = 0x13, kCopyToPrinter = 0x16,
                         kClearUnitAlternate = 0x20, kWriteErrorCode = 0x21,
                         kWriteErrorCodeToWindow = 0x22, kRoll = 0x23, kClearUnit = 0x40,
                         kReadInputFields = 0x42, kClearFormatTable = 0x50, kReadMdtFields = 0x52,
                         kReadScreen = 0x62,
                         kReadScreenExtended = 0x64,  // with extended attributes
    kReadImmediate = 0x72, kReadMdtAlternate = 0x82, kReadImmediateAlternate = 0x83,
                         kWriteStructuredField = 0xF3, kWriteSingleStructuredField = 0xF4;
}  // namespace cmd5250

namespace order5250 {                   // Write To Display orders
inline constexpr uint8_t kSOH = 0x01;   // Start of Header
inline constexpr uint8_t kRA = 0x02;    // Repeat to Address
inline constexpr uint8_t kEA = 0x03;    // Erase to Address
inline constexpr uint8_t kTD = 0x10;    // Transparent Data
inline constexpr uint8_t kSBA = 0x11;   // Set Buffer Address
inline constexpr uint8_t kWEA = 0x12;   // Write Extended Attribute
inline constexpr uint8_t kIC = 0x13;    // Insert Cursor
inline constexpr uint8_t kMC = 0x14;    // Move Cursor
inline constexpr uint8_t kWDSF = 0x15;  // Write Data Structured Field
inline constexpr uint8_t kSF = 0x1D;    // Start of Field
// The order codes end at kLastOrder; below the attribute bytes follow DUP
// and the field mark; 0xFF is not a character either.
inline constexpr uint8_t kLastOrder = 0x1B, kDup = 0x1C, kFieldMark = 0x1E, kEightOnes = 0xFF;
}  // namespace order5250

namespace cc5250 {  // control characters of Write To Display and the reads
// Byte 1: null fields, and with kNullAll every non-bypass field rather
// than those with MDT on.
inline constexpr uint8_t kNullFields = 0x80, kNullAll = 0x20;
// Byte 2.
inline constexpr uint8_t kCursorMoves = 0x40, kResetBlink = 0x20, kSetBlink = 0x10,
                         kUnlockKeyboard = 0x08, kSoundAlarm = 0x04, kMessageWaitingOff = 0x02,
                         kMessageWaitingOn = 0x01;
}  // namespace cc5250

namespace attr5250 {  // attribute bytes
inline constexpr uint8_t kFirst = 0x20, kLast = 0x3F;
// The normal attribute (green), and the four non-display attributes.
inline constexpr uint8_t kNormal = 0x20;
inline constexpr uint8_t kNonDisplay1 = 0x27, kNonDisplay2 = 0x2F, kNonDisplay3 = 0x37,
                         kNonDisplay4 = 0x3F;
inline constexpr bool IsAttribute(uint8_t b) {
  return b >= kFirst && b <= kLast;
}
}  // namespace attr5250

namespace ffw {  // field format word
// First byte: bits 7-6 are 01 in a format word.
inline constexpr uint8_t kIdMask = 0xC0, kId = 0x40;
inline constexpr uint8_t kBypass = 0x20, kDupEnable = 0x10, kMdt = 0x08, kShiftMask = 0x07;
// Shift/edit values (kShiftMask).
inline constexpr uint8_t kAlphaShift = 0x00, kAlphaOnly = 0x01, kNumericShift = 0x02,
                         kNumericOnly = 0x03, kKatakanaShift = 0x04, kDigitsOnly = 0x05,
                         kIoFeature = 0x06, kSignedNumeric = 0x07;
// Second byte.
inline constexpr uint8_t kAutoEnter = 0x80, kFieldExitRequired = 0x40, kMonocase = 0x20,
                         kMandatoryEnter = 0x08, kAdjustMask = 0x07;
// Adjust/fill values (kAdjustMask).
inline constexpr uint8_t kNoAdjust = 0x00, kRightAdjustZero = 0x05, kRightAdjustBlank = 0x06,
                         kMandatoryFill = 0x07;
}  // namespace ffw

namespace fcw {  // field control words (two bytes)
// The word this stream reads as putting an entry field into the tab order.
inline constexpr uint16_t kTabbed = 0x8100;
}  // namespace fcw

namespace aid5250 {                     // attention identifiers
inline constexpr uint8_t kNone = 0x00;  // Read Immediate: no key
inline constexpr uint8_t kAttention = 0x60, kEnter = 0xF1, kClear = 0xBD, kHelp = 0xF3,
                         kRollDown = 0xF4, kRollUp = 0xF5, kRollLeft = 0xD9, kRollRight = 0xDA,
                         kPrint = 0xF6, kRecordBackspace = 0xF8, kPA1 = 0x6C, kPA2 = 0x6E,
                         kPA3 = 0x6B, kSelectorLightPen = 0x3F, kForwardEdgeTrigger = 0x50;
// The query reply (an inbound structured field).
inline constexpr uint8_t kQueryReply = 0x88;
// Command keys: F1-F12 are kF1.., F13-F24 are kF13..
inline constexpr uint8_t kF1 = 0x31, kF12 = 0x3C, kF13 = 0xB1, kF24 = 0xBC;
}  // namespace aid5250

namespace sf5250 {  // the query (Write Structured Field class and type)
inline constexpr uint8_t kClass = 0xD9, kQuery = 0x70;
// The query reply's flag byte: a reply to the query.
inline constexpr uint8_t kQueryReplyFlag = 0x80;
}  // namespace sf5250

}  // namespace zeb
