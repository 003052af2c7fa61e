// The 3270 data stream's vocabulary: the command codes (local and SNA),
// orders and control characters, write control character bits, field
// attribute bits, extended attribute types and values, attention
// identifiers, structured field and query reply identifiers, and the
// TN3270E record header's data types, flags and response codes. Names only;
// what each code does lives in TZeb3270stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeb {

namespace cmd3270 {  // commands in the local (channel) codes
inline constexpr uint8_t kWrite = 0x01, kReadBuffer = 0x02, kNoOperation = 0x03, kEraseWrite = 0x05,
                         kReadModified = 0x06, kEraseWriteAlternate = 0x0D, kReadModifiedAll = 0x0E,
                         kEraseAllUnprotected = 0x0F, kWriteStructuredField = 0x11;
// The same commands in the SNA codes.
inline constexpr uint8_t kSnaWrite = 0xF1, kSnaReadBuffer = 0xF2, kSnaEraseWrite = 0xF5,
                         kSnaReadModified = 0xF6, kSnaEraseWriteAlternate = 0x7E,
                         kSnaReadModifiedAll = 0x6E, kSnaEraseAllUnprotected = 0x6F,
                         kSnaWriteStructuredField = 0xF3;
}  // namespace cmd3270

namespace order3270 {                  // buffer control orders
inline constexpr uint8_t kPT = 0x05;   // Program Tab
inline constexpr uint8_t kGE = 0x08;   // Graphic Escape
inline constexpr uint8_t kSBA = 0x11;  // Set Buffer Address
inline constexpr uint8_t kEUA = 0x12;  // Erase Unprotected to Address
inline constexpr uint8_t kIC = 0x13;   // Insert Cursor
inline constexpr uint8_t kSF = 0x1D;   // Start Field
inline constexpr uint8_t kSA = 0x28;   // Set Attribute
inline constexpr uint8_t kSFE = 0x29;  // Start Field Extended
inline constexpr uint8_t kMF = 0x2C;   // Modify Field
inline constexpr uint8_t kRA = 0x3C;   // Repeat to Address
// Format control characters.
inline constexpr uint8_t kFF = 0x0C;  // Form Feed
inline constexpr uint8_t kCR = 0x0D;  // Carriage Return
inline constexpr uint8_t kNL = 0x15;  // New Line
inline constexpr uint8_t kEM = 0x19;  // End of Medium
inline constexpr uint8_t kEO = 0xFF;  // Eight Ones
}  // namespace order3270

namespace wcc {  // write control character bits
inline constexpr uint8_t kReset = 0x40, kStartPrinter = 0x08, kSoundAlarm = 0x04,
                         kKeyboardRestore = 0x02, kResetMdt = 0x01;
}  // namespace wcc

namespace fa {  // field attribute bits
inline constexpr uint8_t kProtected = 0x20, kNumeric = 0x10, kDisplay = 0x0C, kMdt = 0x01;
// Values of the display bits (kDisplay).
inline constexpr uint8_t kDisplayNormal = 0x00, kDisplayDetectable = 0x04,
                         kDisplayIntensified = 0x08, kDisplayNone = 0x0C;
}  // namespace fa

namespace xa {  // extended attribute types (SA, SFE and MF pairs)
inline constexpr uint8_t kAll = 0x00, kHighlighting = 0x41, kForeground = 0x42,
                         kCharacterSet = 0x43, kBackground = 0x45, kTransparency = 0x46,
                         kFieldAttribute = 0xC0, kFieldValidation = 0xC1, kFieldOutlining = 0xC2;
// Values of kAll, kHighlighting and kForeground.
inline constexpr uint8_t kDefault = 0x00;
inline constexpr uint8_t kHighlightNormal = 0xF0, kHighlightBlink = 0xF1, kHighlightReverse = 0xF2,
                         kHighlightUnderscore = 0xF4;
inline constexpr uint8_t kColourNeutral = 0xF0, kColourBlue = 0xF1, kColourRed = 0xF2,
                         kColourPink = 0xF3, kColourGreen = 0xF4, kColourTurquoise = 0xF5,
                         kColourYellow = 0xF6, kColourWhite = 0xF7;
}  // namespace xa

namespace aid {  // attention identifiers
inline constexpr uint8_t kNone = 0x60, kStructuredField = 0x88, kReadPartition = 0x61,
                         kTrigger = 0x7F, kSysReq = 0xF0, kEnter = 0x7D, kSelectorPen = 0x7E,
                         kClear = 0x6D, kClearPartition = 0x6A, kPA1 = 0x6C, kPA2 = 0x6E,
                         kPA3 = 0x6B;
inline constexpr uint8_t kPF1 = 0xF1, kPF2 = 0xF2, kPF3 = 0xF3, kPF4 = 0xF4, kPF5 = 0xF5,
                         kPF6 = 0xF6, kPF7 = 0xF7, kPF8 = 0xF8, kPF9 = 0xF9, kPF10 = 0x7A,
                         kPF11 = 0x7B, kPF12 = 0x7C, kPF13 = 0xC1, kPF14 = 0xC2, kPF15 = 0xC3,
                         kPF16 = 0xC4, kPF17 = 0xC5, kPF18 = 0xC6, kPF19 = 0xC7, kPF20 = 0xC8,
                         kPF21 = 0xC9, kPF22 = 0x4A, kPF23 = 0x4B, kPF24 = 0x4C;
}  // namespace aid

// The header of a test request read (SYS REQ on a session without the
// TN3270E SYSREQ function): SOH % / STX in place of the AID and the cursor
// address; the modified fields follow as in Read Modified.
namespace testreq {
inline constexpr uint8_t kHeader[] = {0x01, 0x6C, 0x61, 0x02};
}  // namespace testreq

namespace sfid {  // structured field identifiers
// Outbound (Write Structured Field).
inline constexpr uint8_t kReadPartition = 0x01, kOutbound3270DS = 0x40,
                         kFileTransferData = 0xD0;  // the file transfer's data (IND$FILE)
// Read Partition: the partition id it needs and its query types.
inline constexpr uint8_t kQueryPartition = 0xFF, kQuery = 0x02, kQueryList = 0x03;
// Outbound 3270DS: the partition it writes into.
inline constexpr uint8_t kDefaultPartition = 0x00;
// Inbound: the query reply.
inline constexpr uint8_t kQueryReply = 0x81;
}  // namespace sfid

namespace qr {  // query reply types (after sfid::kQueryReply)
inline constexpr uint8_t kUsableArea = 0x81, kCharacterSets = 0x85, kColor = 0x86,
                         kHighlighting = 0x87, kReplyModes = 0x88, kImplicitPartition = 0xA6,
                         kDdm = 0x95;
}  // namespace qr

namespace tn3270e {  // TN3270E record header (RFC 2355)
// Data types.
inline constexpr uint8_t k3270Data = 0x00, kScsData = 0x01, kResponse = 0x02, kBindImage = 0x03,
                         kUnbind = 0x04, kNvtData = 0x05, kRequest = 0x06, kSscpLuData = 0x07,
                         kPrintEoj = 0x08;
// Request flag (none but the error-cleared request sets one).
inline constexpr uint8_t kNoRequestFlag = 0x00, kErrConditionCleared = 0x00;
// Response flag of a data record, and of a response record.
inline constexpr uint8_t kNoResponse = 0x00, kErrorResponse = 0x01, kAlwaysResponse = 0x02;
inline constexpr uint8_t kPositiveResponse = 0x00, kNegativeResponse = 0x01;
// Response data.
inline constexpr uint8_t kDeviceEnd = 0x00, kCommandReject = 0x00, kInterventionRequired = 0x01,
                         kOperationCheck = 0x02, kComponentDisconnected = 0x03;
// The header's size in bytes.
inline constexpr size_t kHeaderSize = 5;
}  // namespace tn3270e

namespace bind3270 {  // the screen sizes of a BIND image (offsets into the BIND)
inline constexpr size_t kDefaultRows = 20, kDefaultColumns = 21, kAltRows = 22, kAltColumns = 23,
                        kScreenSize = 24;
// Values of the screen size byte: 12 x 40, 24 x 80, 24 x 80 with the
// model's alternate size, the default size given and the same alternate,
// and both sizes given.
inline constexpr uint8_t kSize12x40 = 0x01, kSize24x80 = 0x02, kSizeModel = 0x03,
                         kSizeDefaultOnly = 0x7E, kSizeExplicit = 0x7F;
}  // namespace bind3270

// Character sets (Graphic Escape, the character set attribute): values of
// xa::kCharacterSet; the APL and line-drawing set is CP310.
namespace charset3270 {
inline constexpr uint8_t kBase = 0x00, kApl = 0xF1;
}  // namespace charset3270

// NVT mode (the unformatted modes): the ASCII controls a line terminal acts
// on.
namespace nvt3270 {
inline constexpr uint8_t kNul = 0x00, kBel = 0x07, kBs = 0x08, kHt = 0x09, kLf = 0x0A, kVt = 0x0B,
                         kFf = 0x0C, kCr = 0x0D, kEsc = 0x1B, kDel = 0x7F;
inline constexpr int kTabStop = 8;
}  // namespace nvt3270

// TN3270E negotiation and contention (the TN3270E session): the
// sub-negotiation's commands (RFC 2355), the function codes
// (RFC 2355 and the TN3270E functional extensions), and the data type and
// request flags of contention resolution.
namespace tn3270neg {
inline constexpr uint8_t kAssociate = 0x00, kConnect = 0x01, kDeviceType = 0x02, kFunctions = 0x03,
                         kIs = 0x04, kReason = 0x05, kReject = 0x06, kRequest = 0x07, kSend = 0x08;
// Function codes in FUNCTIONS lists.
inline constexpr uint8_t kFnBindImage = 0x00, kFnDataStreamCtl = 0x01, kFnResponses = 0x02,
                         kFnScsCtlCodes = 0x03, kFnSysreq = 0x04, kFnContentionResolution = 0x05,
                         kFnSnaSense = 0x06;
// The highest function code this terminal knows.
inline constexpr uint8_t kFnLast = kFnContentionResolution;
}  // namespace tn3270neg

namespace tn3270cr {  // contention resolution
// The host's BID data type (answered with a response, like a write).
inline constexpr uint8_t kBid = 0x09;
// Request flag bits of a 3270-DATA record once contention resolution is
// agreed: the host is done sending (SEND-DATA) and unlocks the keyboard.
inline constexpr uint8_t kSendData = 0x01, kKeyboardRestore = 0x02;
}  // namespace tn3270cr

// The query reply and the reply modes (Read Partition, Set Reply Mode):
// the remaining query reply types, the Query List request types, and the
// reply modes with the structured field that sets them.
namespace qreply {
inline constexpr uint8_t kSummary = 0x80, kAlphanumericPartitions = 0x84, kRpqNames = 0xA1,
                         kNull = 0xFF;
// Query List request types (the byte after the type kQueryList).
inline constexpr uint8_t kListOnly = 0x00, kEquivalentAndList = 0x40, kAll = 0x80;
// Set Reply Mode: its structured field id and the modes.
inline constexpr uint8_t kSetReplyMode = 0x09;
inline constexpr uint8_t kFieldMode = 0x00, kExtendedFieldMode = 0x01, kCharacterMode = 0x02;
}  // namespace qreply

}  // namespace zeb
