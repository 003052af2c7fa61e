// The pure parts of the IND$FILE transfer: the CUT frame encoding, the line
// ends of text transfers, the command line and the settings record.
#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/uZebValueStream.h"
#include "view/uZebIndfile.h"

namespace zeb {

// ---------------------------------------------------------------- memory file

size_t TMemoryTransferFile::ReadAt(uint64_t offset, uint8_t* p, size_t n) {
  if (offset >= Bytes.size()) return 0;
  const size_t k = std::min<uint64_t>(n, Bytes.size() - offset);
  std::memcpy(p, Bytes.data() + offset, k);
  return k;
}

bool TMemoryTransferFile::WriteAt(uint64_t offset, const uint8_t* p, size_t n) {
  if (FailWrites) return false;
  if (offset > (uint64_t{1} << 32)) return false;
  if (Bytes.size() < offset + n) Bytes.resize(offset + n);
  if (n) std::memcpy(Bytes.data() + offset, p, n);
  return true;
}

// ---------------------------------------------------------------- CUT

namespace cut {

const std::array<TQuadrant, 4> kQuadrants = {{
    {0x7E, '=', {0x20, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C,
                 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
                 0x5A, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C,
                 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79,
                 0x7A, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x25, 0x26,
                 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x3A, 0x3B, 0x3F}},
    {0x5E, ';', {0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3,
                 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8,
                 0xE9, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93,
                 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
                 0xA9, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x6C, 0x50,
                 0x6D, 0x4D, 0x5D, 0x4C, 0x4E, 0x6B, 0x60, 0x4B, 0x61, 0x7A, 0x6E, 0x6F}},
    {0x5C, '*', {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                 0x19, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x3C, 0x3D, 0x3E, 0x00, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0x7B, 0x7C,
                 0x7D, 0x7E, 0x7F, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x00, 0x00, 0x00}},
    {0x7D, '\'', {0x00, 0xA0, 0xA1, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xE0, 0xE1, 0xAA, 0xAB,
                  0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8,
                  0xB9, 0x80, 0x00, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xC0, 0x00, 0x8A, 0x8B,
                  0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x00, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xD0,
                  0x00, 0x00, 0x21, 0x22, 0x23, 0x24, 0x5B, 0x5C, 0x00, 0x5E, 0x5F, 0x00, 0x9C,
                  0x9D, 0x9E, 0x9F, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0x9A, 0x9B, 0x00}},
}};

namespace {

constexpr uint8_t kEbcdicA = 0xC1;  // stands for a zero byte in quadrant 2

// Where each byte value sits: per quadrant the alphabet index, or -1. Built
// once from the tables.
struct TByteIndex {
  std::array<std::array<int8_t, 256>, 4> at{};
  TByteIndex() {
    for (auto& q : at) q.fill(-1);
    for (size_t q = 0; q < 4; ++q)
      for (size_t k = 0; k < 77; ++k) {
        const uint8_t b = kQuadrants[q].Bytes[k];
        if (b != 0 && at[q][b] < 0) at[q][b] = static_cast<int8_t>(k);
      }
  }
};
const TByteIndex& ByteIndex() {
  static const TByteIndex index;
  return index;
}

// The alphabet index of each display character, -1 for the others.
const std::array<int8_t, 256>& AlphabetIndex() {
  static const std::array<int8_t, 256> index = [] {
    std::array<int8_t, 256> a{};
    a.fill(-1);
    for (size_t k = 0; k < kAlphabet.size(); ++k)
      a[static_cast<uint8_t>(kAlphabet[k])] = static_cast<int8_t>(k);
    return a;
  }();
  return index;
}

int SelectorQuadrant(uint8_t e) {
  for (int q = 0; q < 4; ++q)
    if (kQuadrants[static_cast<size_t>(q)].Selector == e) return q;
  return -1;
}

}  // namespace

char SixBitDigit(unsigned v) {
  return kSixBitAlphabet[v & 63];
}

unsigned SixBitValue(char c) {
  const size_t i = kSixBitAlphabet.find(c);
  return i == std::string_view::npos ? 0 : static_cast<unsigned>(i);
}

unsigned Checksum(std::string_view chars, const TCodeTable& ansiToEbcdic) {
  unsigned x = 0;
  for (char c : chars) x ^= ansiToEbcdic[static_cast<uint8_t>(c)];
  return x & 63;
}

size_t Encode(std::span<const uint8_t> data, int& quadrant, const TCodeTable& ebcdicToAnsi,
              std::string& out, size_t minChars) {
  const TByteIndex& index = ByteIndex();
  size_t made = 0, used = 0;
  auto emit = [&](char c) {
    out += c;
    ++made;
  };
  while (used < data.size() && made < minChars) {
    const uint8_t b = data[used++];
    if (b == 0) {
      if (quadrant != 2) {
        quadrant = 2;
        emit(static_cast<char>(ebcdicToAnsi[kQuadrants[2].Selector]));
      }
      emit(static_cast<char>(ebcdicToAnsi[kEbcdicA]));
      continue;
    }
    if (quadrant >= 0 && index.at[static_cast<size_t>(quadrant)][b] >= 0) {
      emit(kAlphabet[static_cast<size_t>(index.at[static_cast<size_t>(quadrant)][b])]);
      continue;
    }
    for (int q = 0; q < 4; ++q) {
      if (q == quadrant) continue;
      const int k = index.at[static_cast<size_t>(q)][b];
      if (k < 0) continue;
      quadrant = q;
      emit(static_cast<char>(ebcdicToAnsi[kQuadrants[static_cast<size_t>(q)].Selector]));
      emit(kAlphabet[static_cast<size_t>(k)]);
      break;
    }
  }
  return used;
}

bool Decode(std::string_view chars, int& quadrant, const TCodeTable& ansiToEbcdic,
            const TCodeTable& ebcdicToAnsi, std::vector<uint8_t>& out) {
  const auto& alphabet = AlphabetIndex();
  for (char c : chars) {
    const uint8_t e = ansiToEbcdic[static_cast<uint8_t>(c)];
    if (e == 0) break;
    for (;;) {
      if (quadrant < 0) {
        quadrant = SelectorQuadrant(e);
        if (quadrant < 0) return false;
        break;
      }
      if (e < 0x40 || e > 0xF9) return false;
      const int k = alphabet[ebcdicToAnsi[e]];
      const auto& q = kQuadrants[static_cast<size_t>(quadrant)];
      if (k < 0 || (quadrant != 2 && e != kEbcdicA && q.Bytes[static_cast<size_t>(k)] == 0)) {
        quadrant = -1;
        continue;
      }
      out.push_back(q.Bytes[static_cast<size_t>(k)]);
      break;
    }
  }
  return true;
}

}  // namespace cut

// ---------------------------------------------------------------- line ends

namespace lineends {

namespace {
constexpr uint8_t kCr = 0x0D, kLf = 0x0A;
}  // namespace

size_t TAddCr::Convert(std::span<const uint8_t> src, uint8_t* out, size_t room, size_t& produced) {
  size_t o = 0;
  if (OwedLf && o < room) {
    out[o++] = kLf;
    OwedLf = false;
  }
  size_t i = 0;
  if (!OwedLf) {
    while (i < src.size() && o < room) {
      const uint8_t b = src[i];
      if (b == kLf && !PrevCr) {
        out[o++] = kCr;
        if (o == room) {
          OwedLf = true;  // the LF opens the next piece
          PrevCr = false;
          ++i;
          break;
        }
      }
      out[o++] = b;
      PrevCr = b == kCr;
      ++i;
    }
  }
  produced = o;
  return i;
}

void TDropCr::Convert(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  for (const uint8_t b : in) {
    if (HeldCr) {
      HeldCr = false;
      if (b != kLf) out.push_back(kCr);
    }
    if (b == kCr)
      HeldCr = true;
    else
      out.push_back(b);
  }
}

void TDropCr::Flush(std::vector<uint8_t>& out) {
  if (HeldCr) out.push_back(kCr);
  HeldCr = false;
}

}  // namespace lineends

// ---------------------------------------------------------------- command line

std::string BuildCommand(const TIndFileSettings& s) {
  std::string o;
  if (s.Ascii) o += " ASCII";
  if (s.CrLf) o += " CRLF";
  if (s.Direction == ftSend) {
    if (s.Append) o += " APPEND";
    static const char* const kRecfm[] = {"", "F", "V", "U"};
    const bool recfm = s.Recfm != rfDefault && s.Recfm <= rfUndefined;
    switch (s.HostKind) {
      case hTSO:
        if (s.BlkSize > 0) o += " BLKSIZE(" + std::to_string(s.BlkSize) + ")";
        if (s.PrimSpace > 0) {
          o += " SPACE(" + std::to_string(s.PrimSpace);
          o += s.SecSpace > 0 ? "," + std::to_string(s.SecSpace) + ")" : ")";
        }
        if (s.Units == uTracks) o += " TRACKS";
        if (s.Units == uCylinders) o += " CYLINDERS";
        if (s.Units == uAvBlock) o += " AVBLOCK";
        if (recfm) {
          o += std::string(" RECFM(") + kRecfm[s.Recfm] + ")";
          if (s.LRecl > 0) o += " LRECL(" + std::to_string(s.LRecl) + ")";
        }
        break;
      case hVM:
        if (recfm) {
          o += std::string(" RECFM ") + kRecfm[s.Recfm];
          if (s.LRecl > 0) o += " LRECL " + std::to_string(s.LRecl);
        }
        break;
      default:
        break;
    }
  }
  if (s.HostKind != hTSO && !o.empty()) o = " (" + o.substr(1);
  return s.FtCommand + " " + (s.Direction == ftReceive ? "get" : "put") + " " + s.HostFileName + o;
}

// ---------------------------------------------------------------- settings record

namespace {
constexpr int32_t kSettingsVersion = 257;
}

void WriteSettings(TValueWriter& w, const TIndFileSettings& s) {
  w.WriteInteger(kSettingsVersion);
  w.WriteString(s.FtCommand);
  w.WriteString(s.LocalFilename);
  w.WriteString(s.HostFileName);
  w.WriteInteger(s.Direction);
  w.WriteBoolean(s.Ascii);
  w.WriteBoolean(s.CrLf);
  w.WriteBoolean(s.Append);
  w.WriteInteger(s.HostKind);
  w.WriteInteger(s.Recfm);
  w.WriteInteger(s.LRecl);
  w.WriteInteger(s.PrimSpace);
  w.WriteInteger(s.BlkSize);
  w.WriteInteger(s.SecSpace);
  w.WriteInteger(s.PrimSpace);
  w.WriteInteger(s.Units);
  w.WriteString(s.HostCodePage);
  w.WriteString(s.HostCodePage2);
  w.WriteInteger(s.TimeOut);
  w.WriteInteger(s.BufSize);
  w.WriteBoolean(s.Reserved);
}

std::vector<uint8_t> SettingsRecord(const TIndFileSettings& s) {
  std::vector<uint8_t> out;
  TValueWriter w(out);
  WriteSettings(w, s);
  return out;
}

TSettingsRead ReadSettings(TValueReader& r, TIndFileSettings& s) {
  TIndFileSettings n = s;
  bool damaged = false;
  auto enumValue = [&](int32_t v, int32_t last) -> uint8_t {
    if (v < 0 || v > last) {
      damaged = true;
      return 0;
    }
    return static_cast<uint8_t>(v);
  };
  try {
    (void)r.ReadInteger();  // the version: any is accepted
    n.FtCommand = r.ReadString();
    n.LocalFilename = r.ReadString();
    n.HostFileName = r.ReadString();
    n.Direction = static_cast<TFtDirection>(enumValue(r.ReadInteger(), ftReceive));
    n.Ascii = r.ReadBoolean();
    n.CrLf = r.ReadBoolean();
    n.Append = r.ReadBoolean();
    n.HostKind = static_cast<THostKind>(enumValue(r.ReadInteger(), hCics));
    n.Recfm = static_cast<TRecordFmt>(enumValue(r.ReadInteger(), rfUndefined));
    n.LRecl = r.ReadInteger();
    n.PrimSpace = r.ReadInteger();
    n.BlkSize = r.ReadInteger();
    n.SecSpace = r.ReadInteger();
    n.PrimSpace = r.ReadInteger();
    n.Units = static_cast<TUnits>(enumValue(r.ReadInteger(), uAvBlock));
    if (damaged) return TSettingsRead::Damaged;
    // The last five values are optional, each as far as present.
    if (!r.AtEnd()) n.HostCodePage = r.ReadString();
    if (!r.AtEnd()) n.HostCodePage2 = r.ReadString();
    if (!r.AtEnd()) {
      const int32_t t = r.ReadInteger();
      if (t >= 1) n.TimeOut = t;
    }
    if (!r.AtEnd()) {
      const int32_t b = r.ReadInteger();
      if (b >= 1024 && b <= 8192) n.BufSize = b;
    }
    if (!r.AtEnd()) n.Reserved = r.ReadBoolean();
  } catch (const std::exception&) {
    return TSettingsRead::Malformed;
  }
  s = std::move(n);
  return TSettingsRead::Ok;
}

TSettingsRead ReadSettings(std::span<const uint8_t> record, TIndFileSettings& s) {
  TValueReader r(record);
  return ReadSettings(r, s);
}

}  // namespace zeb
