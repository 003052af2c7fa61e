#include "uZeb3270Query.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <iterator>

#include "engine/uZeb3270Codes.h"

namespace zeb {

namespace {

constexpr uint8_t kQR = sfid::kQueryReply;

// The base sets by code page number: 697 for the Latin-1 pages, 695 for
// their euro variants, and the Greek sets.
struct TCgcsgid {
  uint16_t page, charSet;
};
constexpr TCgcsgid kCgcsgids[] = {
    {37, 697},   {273, 697},  {277, 697},  {278, 697},  {280, 697},  {284, 697},
    {285, 697},  {297, 697},  {500, 697},  {871, 697},  {1047, 697}, {1140, 695},
    {1141, 695}, {1142, 695}, {1143, 695}, {1144, 695}, {1145, 695}, {1146, 695},
    {1147, 695}, {1148, 695}, {1149, 695}, {423, 218},  {875, 925},
};

// The APL and line-drawing set: character set 963, code page 310, in slot
// 1 with the local id 0xF1 (the value of the character set attribute).
constexpr uint16_t kAplCharSet = 963, kAplCodePage = 310;

// The size of a cell in the usable area (9 x 12) and the distance between
// cells: 10/741 mm across, 2/111 mm down.
constexpr uint8_t kCellWidth = 9, kCellHeight = 12;

// The product's name in the RPQ Names reply ("zebsrv" in EBCDIC).
constexpr uint8_t kProductName[] = {0xA9, 0x85, 0x82, 0xA2, 0x99, 0xA5};

void Put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v & 0xFF));
}

// One query reply: its length, 0x81, the type, then body.
void Reply(std::vector<uint8_t>& out, uint8_t type, std::initializer_list<uint8_t> body) {
  Put16(out, static_cast<unsigned>(4 + body.size()));
  out.push_back(kQR);
  out.push_back(type);
  out.insert(out.end(), body.begin(), body.end());
}

uint8_t Hi(unsigned v) {
  return static_cast<uint8_t>(v >> 8);
}
uint8_t Lo(unsigned v) {
  return static_cast<uint8_t>(v & 0xFF);
}

// The reply types this terminal has, in the order they go out.
std::vector<uint8_t> Types(const TQueryTerminal& t) {
  std::vector<uint8_t> types = {
      qreply::kSummary,   qr::kUsableArea, qreply::kAlphanumericPartitions,
      qr::kCharacterSets, qr::kColor,      qr::kHighlighting,
      qr::kReplyModes};
  if (t.transferLimit) types.push_back(qr::kDdm);
  types.push_back(qreply::kRpqNames);
  types.push_back(qr::kImplicitPartition);
  return types;
}

void Append(std::vector<uint8_t>& out, const TQueryTerminal& t, uint8_t type) {
  const unsigned cells = static_cast<unsigned>(t.rows * t.columns);
  switch (type) {
    case qreply::kSummary: {
      const std::vector<uint8_t> types = Types(t);
      Put16(out, static_cast<unsigned>(4 + types.size()));
      out.push_back(kQR);
      out.push_back(qreply::kSummary);
      out.insert(out.end(), types.begin(), types.end());
      break;
    }
    case qr::kUsableArea:
      // 12/14-bit addressing, no special features; width, height; units in
      // millimetres; the distances between cells; the cell's size; the
      // buffer's size.
      Reply(out, qr::kUsableArea,
            {0x01, 0x00, Hi(t.columns), Lo(t.columns), Hi(t.rows), Lo(t.rows), 0x01, 0x00, 0x0A,
             0x02, 0xE5, 0x00, 0x02, 0x00, 0x6F, kCellWidth, kCellHeight, Hi(cells), Lo(cells)});
      break;
    case qreply::kAlphanumericPartitions:
      // No partitions beyond the implicit one, all of the buffer, no flags.
      Reply(out, qreply::kAlphanumericPartitions, {0x00, Hi(cells), Lo(cells), 0x00});
      break;
    case qr::kCharacterSets:
      // Graphic Escape and CGCSGIDs present; the cell's size; no loadable
      // forms; 7-byte descriptors: the base set in slot 0, the APL set.
      Reply(
          out, qr::kCharacterSets,
          {0x82, 0x00, kCellWidth, kCellHeight, 0x00, 0x00, 0x00, 0x00, 0x07,
           //
           0x00, 0x10, 0x00, Hi(t.charSet), Lo(t.charSet), Hi(t.codePage), Lo(t.codePage),
           //
           0x01, 0x00, 0xF1, Hi(kAplCharSet), Lo(kAplCharSet), Hi(kAplCodePage), Lo(kAplCodePage)});
      break;
    case qr::kColor: {
      // 16 colours, each shown as itself; the default shows green.
      const size_t at = out.size();
      Reply(out, qr::kColor, {0x00, 0x10, xa::kDefault, xa::kColourGreen});
      for (unsigned c = xa::kColourBlue; c <= 0xFF; ++c) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c));
      }
      const unsigned length = static_cast<unsigned>(out.size() - at);
      out[at] = Hi(length);
      out[at + 1] = Lo(length);
      break;
    }
    case qr::kHighlighting:
      // Normal for the default, blink, reverse, underscore, intensify.
      Reply(out, qr::kHighlighting,
            {0x05, xa::kDefault, xa::kHighlightNormal, xa::kHighlightBlink, xa::kHighlightBlink,
             xa::kHighlightReverse, xa::kHighlightReverse, xa::kHighlightUnderscore,
             xa::kHighlightUnderscore, 0xF8, 0xF8});
      break;
    case qr::kReplyModes:
      Reply(out, qr::kReplyModes,
            {qreply::kFieldMode, qreply::kExtendedFieldMode, qreply::kCharacterMode});
      break;
    case qr::kDdm:
      // No flags, the inbound and outbound limits, one subset: subset 1.
      Reply(out, qr::kDdm,
            {0x00, 0x00, Hi(t.transferLimit), Lo(t.transferLimit), Hi(t.transferLimit),
             Lo(t.transferLimit), 0x01, 0x01});
      break;
    case qreply::kRpqNames: {
      // No device type or model number; the name with its length byte.
      const size_t at = out.size();
      Reply(out, qreply::kRpqNames,
            {0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(1 + sizeof kProductName)});
      out.insert(out.end(), std::begin(kProductName), std::end(kProductName));
      out[at + 1] = static_cast<uint8_t>(out.size() - at);
      break;
    }
    case qr::kImplicitPartition:
      // No flags; an 11-byte self-defining parameter of the sizes: the
      // default (24 x 80) and the alternate (the model's) width and height.
      Reply(out, qr::kImplicitPartition,
            {0x00, 0x00, 0x0B, 0x01, 0x00, 0x00, 80, 0x00, 24, Hi(t.columns), Lo(t.columns),
             Hi(t.rows), Lo(t.rows)});
      break;
    default:
      break;
  }
}

}  // namespace

void BaseCgcsgid(std::string_view codePage, uint16_t& charSet, uint16_t& codePageId) {
  charSet = 697;
  codePageId = 37;
  // The number after "CP" ("Germany [CP273]", "CP1141", "CP037/2").
  const size_t cp = codePage.find("CP");
  if (cp == std::string_view::npos) return;
  const char* from = codePage.data() + cp + 2;
  unsigned page = 0;
  if (std::from_chars(from, codePage.data() + codePage.size(), page).ec != std::errc()) return;
  for (const TCgcsgid& c : kCgcsgids) {
    if (c.page == page) {
      charSet = c.charSet;
      codePageId = c.page;
      return;
    }
  }
}

std::vector<uint8_t> BuildQueryReply(const TQueryTerminal& t, std::span<const uint8_t> rp) {
  std::vector<uint8_t> out = {aid::kStructuredField};
  const std::vector<uint8_t> types = Types(t);
  // rp: length (2), id, partition, type, then for Query List the request
  // type and the list.
  const bool list = rp.size() > 5 && rp[4] == sfid::kQueryList && rp[5] == qreply::kListOnly;
  if (!list) {
    for (uint8_t type : types) Append(out, t, type);
    return out;
  }
  const std::span<const uint8_t> asked = rp.subspan(6);
  for (uint8_t type : types)
    if (std::find(asked.begin(), asked.end(), type) != asked.end()) Append(out, t, type);
  if (out.size() == 1) out.insert(out.end(), {0x00, 0x04, kQR, qreply::kNull});
  return out;
}

}  // namespace zeb
