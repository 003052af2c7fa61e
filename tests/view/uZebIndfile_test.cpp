#include "view/uZebIndfile.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/ByteHelpers.h"
#include "engine/TraceRecords.h"
#include "engine/uZeb3270E.h"
#include "engine/uZebTables.h"
#include "engine/uZebValueStream.h"
#include "view/FakeComApi.h"

namespace zeb {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Hex;
using test::HexLower;

std::string Md5(const Bytes& b) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(b.data(), b.size(), d, &n, EVP_md5(), nullptr);
  return HexLower(std::span<const uint8_t>(d, n));
}

struct Cp037 {
  Cp037() { LoadCodePage("CP037", a2e, e2a); }
  TCodeTable a2e{}, e2a{};
};
const Cp037& Tables() {
  static const Cp037 t;
  return t;
}

// ------------------------------------------------------------------ command line

TEST(IndFileCommand, FormsOfTheCommandLine) {
  struct Case {
    const char* name;
    std::function<void(TIndFileSettings&)> set;
    const char* command;
  } cases[] = {
      {"VM/CMS send, defaults", [](auto& s) { s.HostFileName = "PROFILE EXEC A"; },
       "IND$FILE put PROFILE EXEC A (ASCII CRLF RECFM F LRECL 80"},
      {"TSO send, space in tracks",
       [](auto& s) {
         s.HostKind = hTSO, s.HostFileName = "X", s.PrimSpace = 10, s.SecSpace = 5;
         s.Units = uTracks;
       },
       "IND$FILE put X ASCII CRLF SPACE(10,5) TRACKS RECFM(F) LRECL(80)"},
      {"TSO send, primary space only",
       [](auto& s) {
         s.HostKind = hTSO, s.HostFileName = "X", s.PrimSpace = 10, s.Units = uTracks;
       },
       "IND$FILE put X ASCII CRLF SPACE(10) TRACKS RECFM(F) LRECL(80)"},
      {"TSO send, block size, cylinders, variable, no lrecl",
       [](auto& s) {
         s.HostKind = hTSO, s.HostFileName = "X", s.BlkSize = 6160, s.Units = uCylinders;
         s.Recfm = rfVariable, s.LRecl = 0;
       },
       "IND$FILE put X ASCII CRLF BLKSIZE(6160) CYLINDERS RECFM(V)"},
      {"CICS send never gets RECFM or space",
       [](auto& s) { s.HostKind = hCics, s.HostFileName = "X", s.PrimSpace = 3, s.Append = true; },
       "IND$FILE put X (ASCII CRLF APPEND"},
      {"CICS send", [](auto& s) { s.HostKind = hCics, s.HostFileName = "X"; },
       "IND$FILE put X (ASCII CRLF"},
      {"a receive with Append set has no APPEND",
       [](auto& s) { s.Direction = ftReceive, s.Append = true, s.HostFileName = "A B C"; },
       "IND$FILE get A B C (ASCII CRLF"},
      {"TSO receive",
       [](auto& s) { s.HostKind = hTSO, s.Direction = ftReceive, s.HostFileName = "X"; },
       "IND$FILE get X ASCII CRLF"},
      {"no options: no parenthesis",
       [](auto& s) { s.Ascii = s.CrLf = false, s.Recfm = rfDefault, s.HostFileName = "ft text a"; },
       "IND$FILE put ft text a"},
      {"VM send, Recfm default", [](auto& s) { s.Recfm = rfDefault, s.HostFileName = "ft text a"; },
       "IND$FILE put ft text a (ASCII CRLF"},
      {"VM send, undefined, other program",
       [](auto& s) { s.FtCommand = "APVUFILE", s.Recfm = rfUndefined, s.HostFileName = "Y"; },
       "APVUFILE put Y (ASCII CRLF RECFM U LRECL 80"},
  };
  for (const Case& c : cases) {
    TIndFileSettings s;
    c.set(s);
    EXPECT_EQ(BuildCommand(s), c.command) << c.name;
  }
}

// ------------------------------------------------------------------ CUT tables

// The client's data frames of the peer trace: Enter, cursor, SBA, 'A', then
// the sequence, checksum and two length digits and the data, as display
// characters.
struct PeerFrame {
  char seq, check;
  unsigned length;
  std::string chars;
};
std::vector<PeerFrame> PeerCutFrames() {
  std::vector<PeerFrame> out;
  const auto& t = Tables();
  for (const auto& b : testing::TraceBlocks(testing::TracePath("s3270_Test_ft_cut.trc"))) {
    if (b.host) continue;
    Bytes r = b.bytes;
    if (r.size() >= 2 && r[r.size() - 2] == 0xFF && r.back() == 0xEF) r.resize(r.size() - 2);
    if (r.size() < 11 || r[0] != 0x7D || r[3] != 0x11 || r[6] != 0xC1) continue;
    std::string chars;
    for (size_t i = 7; i < r.size(); ++i) chars += static_cast<char>(t.e2a[r[i]]);
    out.push_back({chars[0], chars[1], cut::SixBitValue(chars[2]) * 64 + cut::SixBitValue(chars[3]),
                   chars.substr(4)});
  }
  return out;
}

TEST(IndFileCut, TablesDecodeEveryPeerFrame) {
  const auto& t = Tables();
  const auto frames = PeerCutFrames();
  ASSERT_EQ(frames.size(), 13u);
  Bytes file;
  int quadrant = -1;  // carries over from frame to frame
  for (size_t i = 0; i < frames.size(); ++i) {
    const PeerFrame& f = frames[i];
    EXPECT_EQ(f.length, f.chars.size()) << "frame " << i;
    EXPECT_EQ(cut::SixBitDigit(cut::Checksum(f.chars, t.a2e)), f.check) << "frame " << i;
    if (f.chars == "*z") continue;
    ASSERT_TRUE(cut::Decode(f.chars, quadrant, t.a2e, t.e2a, file)) << "frame " << i;
  }
  EXPECT_EQ(file.size(), 19925u);
  EXPECT_EQ(Md5(file), "ec2cf25031aab297900053906d2e4314");
}

TEST(IndFileCut, EncoderRoundTripsEveryByteAcrossFrames) {
  const auto& t = Tables();
  std::mt19937 rng(7);
  Bytes data(20000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (int v = 0; v < 256; ++v) data.push_back(static_cast<uint8_t>(v));
  data.insert(data.end(), 50, 0);  // a run of zeros in quadrant 2
  int encQuadrant = -1, decQuadrant = -1;
  Bytes back;
  size_t at = 0;
  int frames = 0;
  while (at < data.size()) {
    std::string chars;
    const size_t used = cut::Encode(std::span(data).subspan(at), encQuadrant, t.e2a, chars);
    ASSERT_GT(used, 0u);
    at += used;
    ++frames;
    EXPECT_LE(chars.size(), 1910u);
    if (at < data.size()) {
      EXPECT_GE(chars.size(), cut::kFrameChars);
    }
    for (char c : chars) {  // only alphabet characters and selectors
      const bool selector = c == '=' || c == ';' || c == '*' || c == '\'';
      EXPECT_TRUE(selector || cut::kAlphabet.find(c) != std::string_view::npos) << int(c);
    }
    ASSERT_TRUE(cut::Decode(chars, decQuadrant, t.a2e, t.e2a, back));
  }
  EXPECT_GT(frames, 10);
  EXPECT_EQ(back, data);
}

TEST(IndFileCut, DecoderRefusesWhatIsNoFrameData) {
  const auto& t = Tables();
  struct Case {
    const char* chars;
    int quadrant;
    bool ok;
  } cases[] = {
      {"A", -1, false},      // no quadrant chosen and no selector
      {"=A", -1, true},      //
      {"\x01", 0, false},    // below 0x40 in EBCDIC
      {"=[", -1, false},     // a character outside the alphabet that is no selector
      {"' ", -1, false},     // quadrant 3's blank is no data: it must be a selector
      {"'A;A*A", -1, true},  // selector changes
  };
  for (const Case& c : cases) {
    int q = c.quadrant;
    Bytes out;
    EXPECT_EQ(cut::Decode(c.chars, q, t.a2e, t.e2a, out), c.ok) << c.chars;
  }
  EXPECT_EQ(cut::SixBitValue('!'), 0u);
  EXPECT_EQ(cut::SixBitDigit(64 + 5), 'f');
}

// ------------------------------------------------------------------ settings record

// ------------------------------------------------------------------ line ends

// What s3270 4.1 sends and writes for the same files (Transfer with
// Mode=ascii, Remap=no against tests/hosts/indfile_host.py): LF gets a CR
// unless one stands right before it; a lone CR, a last line without LF and
// an end-of-file mark go unchanged. Down, CR LF becomes LF. s3270 also
// drops every other CR and every 0x1A on the way down; those stay here (a
// record may hold them, and the mark is the host's last byte, dropped as
// the last byte of its record).
TEST(IndFileLineEnds, AddAndDropAcrossEverySplit) {
  struct Case {
    const char* name;
    std::string file, host;
  } up[] = {
      {"LF", "abc\ndef\n", "abc\r\ndef\r\n"},
      {"CR LF not doubled", "abc\r\ndef\r\n", "abc\r\ndef\r\n"},
      {"lone CR, CR CR LF, no last LF", "ab\rcd\nef\r\r\ngh", "ab\rcd\r\nef\r\r\ngh"},
      {"end-of-file mark", "abc\n\x1a", "abc\r\n\x1a"},
      {"only LFs", "\n\n\n", "\r\n\r\n\r\n"},
      {"empty", "", ""},
  };
  auto bytes = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
  for (const Case& c : up) {
    const Bytes src = bytes(c.file);
    // Every piece size (the room of a record or frame) gives the same stream.
    for (size_t room = 1; room <= c.host.size() + 1; ++room) {
      lineends::TAddCr conv;
      Bytes host;
      size_t at = 0;
      for (int guard = 0; guard < 100 && (at < src.size() || !conv.Idle()); ++guard) {
        Bytes piece(room);
        size_t made = 0;
        at += conv.Convert(std::span(src).subspan(at), piece.data(), room, made);
        ASSERT_LE(made, room);
        ASSERT_GT(made, 0u) << c.name;
        host.insert(host.end(), piece.begin(), piece.begin() + static_cast<long>(made));
      }
      EXPECT_EQ(host, bytes(c.host)) << c.name << " room " << room;
    }
  }
  Case down[] = {
      {"CR LF", "abc\r\ndef\r\n", "abc\ndef\n"},
      {"LF alone", "abc\ndef\n", "abc\ndef\n"},
      {"lone CR and CR CR LF", "ab\rcd\r\nef\r\r\ngh", "ab\rcd\nef\r\ngh"},
      {"a CR at the very end", "abc\r", "abc\r"},
      {"0x1A inside",
       "ab\x1a"
       "cd\r\n",
       "ab\x1a"
       "cd\n"},
  };
  for (const Case& c : down) {
    const Bytes host = bytes(c.file);
    // Split into two pieces at every place: the CR of a CR LF may end one.
    for (size_t cut = 0; cut <= host.size(); ++cut) {
      lineends::TDropCr conv;
      Bytes file;
      conv.Convert(std::span(host).first(cut), file);
      conv.Convert(std::span(host).subspan(cut), file);
      conv.Flush(file);
      EXPECT_EQ(file, bytes(c.host)) << c.name << " cut " << cut;
    }
  }
}

TEST(IndFileSettingsRecord, RoundTripAndHostileRecords) {
  TIndFileSettings a;
  a.HostKind = hTSO, a.Recfm = rfVariable, a.Ascii = false, a.BufSize = 4096, a.CrLf = false;
  a.Append = true, a.LRecl = 133, a.BlkSize = 6160, a.Units = uAvBlock, a.PrimSpace = 9;
  a.SecSpace = 4, a.Direction = ftReceive, a.HostFileName = "USER.@DATA", a.LocalFilename = "x.bin";
  a.TimeOut = 45, a.HostCodePage = "CP273", a.HostCodePage2 = "CP500", a.Reserved = true;
  const Bytes rec = SettingsRecord(a);
  TIndFileSettings b;
  ASSERT_EQ(ReadSettings(rec, b), TSettingsRead::Ok);
  EXPECT_EQ(SettingsRecord(b), rec);

  // Builds a record value by value so single values can be changed.
  auto build = [](std::map<int, int32_t> ints, int stopAfter = 21) {
    Bytes out;
    TValueWriter w(out);
    const TIndFileSettings d;
    for (int i = 1; i <= stopAfter; ++i) {
      auto iv = [&](int32_t dflt) { w.WriteInteger(ints.count(i) ? ints[i] : dflt); };
      switch (i) {
        case 1:
          iv(257);
          break;
        case 2:
        case 3:
        case 4:
          w.WriteString(i == 4 ? "F" : "");
          break;
        case 5:
          iv(0);
          break;
        case 6:
        case 7:
        case 8:
          w.WriteBoolean(true);
          break;
        case 9:
          iv(0);
          break;
        case 10:
          iv(1);
          break;
        case 11:
          iv(80);
          break;
        case 12:
        case 13:
        case 14:
        case 15:
          iv(0);
          break;
        case 16:
          iv(0);
          break;
        case 17:
        case 18:
          w.WriteString("CP500");
          break;
        case 19:
          iv(60);
          break;
        case 20:
          iv(2048);
          break;
        case 21:
          w.WriteBoolean(false);
          break;
      }
    }
    return out;
  };
  struct Case {
    const char* name;
    Bytes record;
    TSettingsRead result;
    int bufSize;
    std::string codePage;
  } cases[] = {
      {"valid", build({}), TSettingsRead::Ok, 2048, "CP500"},
      {"BufSize 100000 keeps the component's", build({{20, 100000}}), TSettingsRead::Ok, 8192,
       "CP500"},
      {"BufSize 1023 keeps the component's", build({{20, 1023}}), TSettingsRead::Ok, 8192, "CP500"},
      {"HostKind 7 is damaged", build({{9, 7}}), TSettingsRead::Damaged, 8192, "CP037"},
      {"Direction -1 is damaged", build({{5, -1}}), TSettingsRead::Damaged, 8192, "CP037"},
      {"Recfm 4 is damaged", build({{10, 4}}), TSettingsRead::Damaged, 8192, "CP037"},
      {"Units 9 is damaged", build({{16, 9}}), TSettingsRead::Damaged, 8192, "CP037"},
      {"ends after the units: the rest kept", build({}, 16), TSettingsRead::Ok, 8192, "CP037"},
      {"cut inside the fixed part", build({}, 12), TSettingsRead::Malformed, 8192, "CP037"},
      {"empty", {}, TSettingsRead::Malformed, 8192, "CP037"},
      {"a text where a number belongs", Hex("02 01 06 01 41 06 00 06 00 06 01 46"),
       TSettingsRead::Malformed, 8192, "CP037"},
  };
  for (const Case& c : cases) {
    TIndFileSettings s;
    EXPECT_EQ(ReadSettings(c.record, s), c.result) << c.name;
    EXPECT_EQ(s.BufSize, c.bufSize) << c.name;
    EXPECT_EQ(s.HostCodePage, c.codePage) << c.name;
    if (c.result != TSettingsRead::Ok) {
      EXPECT_EQ(s.HostFileName, "") << c.name;
    }
  }
  // The next valid record still reads after every hostile one.
  TIndFileSettings s;
  EXPECT_EQ(ReadSettings(rec, s), TSettingsRead::Ok);
  EXPECT_EQ(s.HostFileName, "USER.@DATA");
}

// ------------------------------------------------------------------ a 3270 session

// A 3270 session without a socket that counts as connected: host records are
// fed to its parser, what it sends is collected record by record.
struct Tn3270 : TZeb3270E {
  bool IsConnected() const override { return link; }
  bool link = true;
  using TZeb3270E::FireEvent;
  using TZeb3270E::HookStream;
};

struct Host {
  Host() {
    s.RawSink = [this](const uint8_t* d, size_t n) {
      Bytes r(d, d + n);
      if (r.size() >= 2 && r[r.size() - 2] == 0xFF && r.back() == 0xEF) r.resize(r.size() - 2);
      Bytes u;
      for (size_t i = 0; i < r.size(); ++i) {
        u.push_back(r[i]);
        if (r[i] == 0xFF && i + 1 < r.size() && r[i + 1] == 0xFF) ++i;
      }
      sent.push_back(u);
    };
    s.HookStream();
    Raw(Hex("fffd18 fffa1801fff0 fffb00 fffd00 fffb19 fffd19"));
    sent.clear();
  }
  // As the reader does with a block: parse, then show a free keyboard.
  void Raw(const Bytes& b) {
    s.ReceiveBlock(b.data(), b.size());
    if (s.UnlockWhenDrained) s.PublishUnlockWhenDrained();
  }
  // One 3270 record; answers what the session sent.
  std::vector<Bytes> Record(const Bytes& rec) {
    sent.clear();
    Bytes b;
    for (uint8_t c : rec) {
      b.push_back(c);
      if (c == 0xFF) b.push_back(0xFF);
    }
    b.push_back(0xFF);
    b.push_back(0xEF);
    Raw(b);
    return sent;
  }
  Tn3270 s;
  std::vector<Bytes> sent;
};

// The command prompt: an input field from row 23 column 1 to the end of row
// 24 but its last cell, the cursor at its start.
const Bytes kPrompt = Hex("F5 C2 11 5B 5F 1D 40 13 11 5D 7F 1D 60");

std::string Ebcdic(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(Tables().a2e[static_cast<uint8_t>(c)]);
  return out;
}
Bytes EbcdicBytes(std::string_view text) {
  const std::string e = Ebcdic(text);
  return Bytes(e.begin(), e.end());
}
std::string Display(const Bytes& ebcdic) {
  std::string out;
  for (uint8_t c : ebcdic) out += static_cast<char>(Tables().e2a[c]);
  return out;
}

// A transfer bound to a session, with its events recorded.
struct Transfer {
  explicit Transfer(TZebComApi* session) {
    ft.Now = [this] { return now; };
    ft.OnRunning = [this] { events += "R"; };
    ft.OnComplete = [this] { events += "C"; };
    ft.OnAborting = [this] { events += "A"; };
    ft.SetZebCom(session);
  }
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::string events;
  TZebIndFile ft;
};

// CUT frames as the host writes them (the peer trace's records, lines 209
// and 255 of s3270_Test_ft_cut.trc).
Bytes ControlFrame(std::string_view codeAndText) {
  Bytes r = Hex("F5 C2 11 5D 7F 11 40 40");
  const Bytes t = EbcdicBytes(std::string("C") + std::string(codeAndText));
  r.insert(r.end(), t.begin(), t.end());
  const Bytes tail = Hex("11 5D 7A 1D C1 13 00 00 00 00 1D 7C");
  r.insert(r.end(), tail.begin(), tail.end());
  return r;
}
Bytes DataRequest(uint8_t seq) {
  Bytes r = Hex("F5 C2 11 5D 7F 11 40 40 C2 1D C1 C1");
  r.push_back(seq);
  const Bytes tail = Hex("13 81 81 81 11 5D 7F 1D 7C");
  r.insert(r.end(), tail.begin(), tail.end());
  return r;
}
// A host data frame: 'A', the sequence, checksum, two length digits and the
// data, protected; the answer field holds addresses 1915..1918.
Bytes DataFrame(uint8_t seq, const std::string& chars, int checkDelta = 0) {
  const auto& t = Tables();
  Bytes r = Hex("F5 C2 11 40 40 C1");
  r.push_back(seq);
  const unsigned ck = (cut::Checksum(chars, t.a2e) + static_cast<unsigned>(checkDelta)) & 63;
  const std::string head = {cut::SixBitDigit(ck), cut::SixBitDigit(unsigned(chars.size()) >> 6),
                            cut::SixBitDigit(unsigned(chars.size()))};
  for (char c : head + chars) r.push_back(t.a2e[static_cast<uint8_t>(c)]);
  const Bytes tail = Hex("11 5D 7A 1D C1 13 11 5D 7F 1D 7C");
  r.insert(r.end(), tail.begin(), tail.end());
  return r;
}

TEST(IndFileCutSession, UploadAnswersAsThePeer) {
  Host h;
  h.Record(kPrompt);
  Transfer t(&h.s);
  const Bytes fttext = [] {
    // The peer's file, decoded from its own frames.
    Bytes f;
    int q = -1;
    for (const auto& fr : PeerCutFrames())
      if (fr.chars != "*z") cut::Decode(fr.chars, q, Tables().a2e, Tables().e2a, f);
    return f;
  }();
  t.ft.HostFileName = "ft text a";
  t.ft.Recfm = rfDefault;
  auto file = std::make_shared<TMemoryTransferFile>(fttext);
  ASSERT_TRUE(t.ft.Send(file)) << t.ft.Message();
  ASSERT_EQ(h.sent.size(), 1u);
  // Enter, cursor after the command, SBA(23,1), the command.
  Bytes command = Hex("7D 5C C2 11 5B 60");
  const Bytes text = EbcdicBytes("IND$FILE put ft text a (ASCII CRLF");
  command.insert(command.end(), text.begin(), text.end());
  EXPECT_EQ(HexLower(h.sent[0]), HexLower(command));
  EXPECT_EQ(t.ft.State(), 1);

  // The start control frame (trace L209) gets exactly the trace's answer (L243).
  auto out = h.Record(ControlFrame("aaa "));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(HexLower(out.at(0)), "7d5d7b115d7b");
  EXPECT_EQ(t.ft.State(), 2);
  EXPECT_EQ(t.events, "R");

  // Data requests until "*z".
  Bytes host;
  int quadrant = -1;
  uint8_t seq = 0x82;
  for (int frame = 0; frame < 40; ++frame, ++seq) {
    out = h.Record(DataRequest(seq));
    ASSERT_EQ(out.size(), 1u);
    const Bytes& r = out[0];
    // Enter, cursor (1,5), SBA(1,3), 'A', sequence, checksum, length, data.
    ASSERT_EQ(HexLower(Bytes(r.begin(), r.begin() + 7)), "7d40c41140c2c1");
    EXPECT_EQ(r[7], seq);
    const std::string chars = Display(Bytes(r.begin() + 11, r.end()));
    const std::string digits = Display(Bytes(r.begin() + 8, r.begin() + 11));
    EXPECT_EQ(cut::SixBitValue(digits[1]) * 64 + cut::SixBitValue(digits[2]), chars.size());
    EXPECT_EQ(cut::SixBitValue(digits[0]), cut::Checksum(chars, Tables().a2e));
    EXPECT_LE(chars.size(), 1910u);
    if (chars == "*z") {
      // The EOF answer.
      Bytes eof = Hex("7D 40 C4 11 40 C2 C1");
      eof.push_back(seq);
      const Bytes tail = Hex("E5 81 83 5C A9");
      eof.insert(eof.end(), tail.begin(), tail.end());
      EXPECT_EQ(HexLower(r), HexLower(eof));
      break;
    }
    ASSERT_TRUE(cut::Decode(chars, quadrant, Tables().a2e, Tables().e2a, host));
  }
  EXPECT_EQ(Md5(host), "ec2cf25031aab297900053906d2e4314");
  EXPECT_EQ(t.ft.BytesDone(), 19925);
  // The end control frame with the host's text (trace L1640).
  out = h.Record(ControlFrame("oaiTRANS04 - File transfer complete with records segmented"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(HexLower(out.at(0)), "7d5d7b115d7b");
  EXPECT_EQ(t.ft.State(), 0);
  EXPECT_EQ(t.ft.Message(), "");
  EXPECT_EQ(t.events, "RC");
}

TEST(IndFileCutSession, DownloadAndItsFailures) {
  const auto& tb = Tables();
  Bytes data;
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>(i * 7 + i / 256));
  data.push_back(0x1A);  // kept in binary mode
  struct Case {
    const char* name;
    int badFrame;  // the frame whose checksum is wrong; -1 none
    const char* hostAbort;
    std::string message;
  } cases[] = {
      {"clean", -1, nullptr, ""},
      {"bad checksum", 1, nullptr, "Checksum Error"},
      {"host abort with text", -1, "xamTRANS99 Host gave up$   ", "TRANS99 Host gave up"},
      {"host abort, blank text", -1, "xaq", "ftHostCancel"},
  };
  for (const Case& c : cases) {
    Host h;
    h.Record(kPrompt);
    Transfer t(&h.s);
    t.ft.Ascii = false;
    t.ft.HostFileName = "DATA BIN A";
    auto file = std::make_shared<TMemoryTransferFile>();
    ASSERT_TRUE(t.ft.Receive(file)) << c.name;
    EXPECT_EQ(t.ft.StartMode, 0);
    EXPECT_NE(Display(h.sent[0]).find("IND$FILE get DATA BIN A (CRLF"), std::string::npos);
    h.Record(ControlFrame("aaa "));
    int quadrant = -1;
    uint8_t seq = 0x81;
    size_t at = 0;
    bool aborted = false;
    for (int frame = 0; at < data.size(); ++frame, ++seq) {
      std::string chars;
      at += cut::Encode(std::span(data).subspan(at), quadrant, tb.e2a, chars);
      auto out = h.Record(DataFrame(seq, chars, frame == c.badFrame ? 1 : 0));
      ASSERT_EQ(out.size(), 1u) << c.name;
      if (frame == c.badFrame) {
        // PF2 with the abort frame C <seq> 81 94 at 1915..1918 (24,76).
        const Bytes& r = out[0];
        ASSERT_GE(r.size(), 8u);
        EXPECT_EQ(r[0], 0xF2) << c.name;  // PF2
        const std::string s = HexLower(r);
        Bytes abortFrame = Hex("11 5D 7B C3");
        abortFrame.push_back(seq);
        abortFrame.push_back(0x81);
        abortFrame.push_back(0x94);
        EXPECT_NE(s.find(HexLower(abortFrame)), std::string::npos) << s;
        aborted = true;
        break;
      }
      EXPECT_EQ(out[0][0], 0x7D) << c.name;
    }
    if (aborted) {
      EXPECT_EQ(t.events, "RA") << c.name;
      EXPECT_EQ(t.ft.Message(), c.message) << c.name;
      // The host's abort answer completes without a second event.
      h.Record(ControlFrame("xam"));
      EXPECT_EQ(t.events, "RA") << c.name;
      EXPECT_EQ(t.ft.State(), 0) << c.name;
      continue;
    }
    auto out = h.Record(DataFrame(seq++, "*z"));
    EXPECT_EQ(out.size(), 1u);
    if (c.hostAbort) {
      out = h.Record(ControlFrame(c.hostAbort));
      EXPECT_EQ(t.events, "RA") << c.name;
    } else {
      out = h.Record(ControlFrame("xai"));
      EXPECT_EQ(t.events, "RC") << c.name;
      EXPECT_EQ(file->Bytes, data) << c.name;
    }
    EXPECT_EQ(t.ft.Message(), c.message) << c.name;
    EXPECT_EQ(t.ft.State(), 0) << c.name;
  }
}

TEST(IndFileCutSession, StartRefusalsAndTheUsersKeys) {
  {  // the command does not fit the input field
    Host h;
    h.Record(Hex("F5 C2 11 5D 6F 1D 40 13 11 5D 7F 1D 60"));  // 15 cells
    Transfer t(&h.s);
    t.ft.HostFileName = "A VERY LONG FILE NAME";
    EXPECT_FALSE(t.ft.Send(std::make_shared<TMemoryTransferFile>()));
    EXPECT_EQ(t.ft.Message(), "The IND$FILE command does not fit the input field.");
    EXPECT_TRUE(h.sent.empty());
    EXPECT_EQ(t.ft.State(), 0);
    EXPECT_TRUE(h.s.Notifications().empty());
  }
  {  // "@" is data, not a key mnemonic
    Host h;
    h.Record(kPrompt);
    Transfer t(&h.s);
    t.ft.HostFileName = "USER.@DATA";
    t.ft.HostKind = hTSO;
    ASSERT_TRUE(t.ft.Send(std::make_shared<TMemoryTransferFile>()));
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_NE(Display(h.sent[0]).find("IND$FILE put USER.@DATA ASCII CRLF RECFM(F)"),
              std::string::npos);
    // The user's own AID aborts the transfer.
    h.Record(ControlFrame("aaa "));
    h.s.SetAidName("PF3");
    h.s.FireEvent(ceSendAid);
    EXPECT_EQ(t.events, "RA");
  }
  {  // a second start while the first runs; the keyboard locked
    Host h;
    h.Record(kPrompt);
    Transfer t(&h.s);
    t.ft.HostFileName = "X";
    ASSERT_TRUE(t.ft.Send(std::make_shared<TMemoryTransferFile>()));
    EXPECT_FALSE(t.ft.Send(std::make_shared<TMemoryTransferFile>()));
    EXPECT_EQ(t.ft.Message(), "A file transfer is already running.");
    EXPECT_EQ(h.sent.size(), 1u);
    Transfer u(&h.s);  // a second component on the same session
    u.ft.HostFileName = "Y";
    h.s.EditFields().Cursor = 1761;  // (23,1): the command fits again
    EXPECT_FALSE(u.ft.Send(std::make_shared<TMemoryTransferFile>()));
    EXPECT_EQ(u.ft.Message(), "The keyboard is locked.");
    EXPECT_EQ(u.ft.State(), 0);
  }
  {  // not a 3270 session
    test::TFakeComApi fake(24, 80, "TN5250");
    fake.connected = true;
    Transfer t(&fake);
    EXPECT_FALSE(t.ft.Send(std::make_shared<TMemoryTransferFile>()));
    EXPECT_EQ(t.ft.Message(), "File transfer needs a 3270 session.");
  }
  {  // not connected: silently nothing
    Host h;
    h.Record(kPrompt);
    h.s.link = false;
    Transfer t(&h.s);
    EXPECT_FALSE(t.ft.Send(std::make_shared<TMemoryTransferFile>()));
    EXPECT_EQ(t.ft.Message(), "");
  }
}

// A 12-bit buffer address as the host codes it.
Bytes Addr(int a) {
  static const char* codes =
      "\x40\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\x4a\x4b\x4c\x4d\x4e\x4f"
      "\x50\xd1\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\x5a\x5b\x5c\x5d\x5e\x5f"
      "\x60\x61\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\x6a\x6b\x6c\x6d\x6e\x6f"
      "\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\x7a\x7b\x7c\x7d\x7e\x7f";
  return {static_cast<uint8_t>(codes[(a >> 6) & 63]), static_cast<uint8_t>(codes[a & 63])};
}

// The command goes into the host's field as s3270 types it: from the
// field's first cell, over every row the field spans, with the rest of the
// field erased, so the host reads the command alone.
TEST(IndFileCommand, TypedOverTheRowsOfItsField) {
  const std::string name = "USER.VERY.LONG.DATASET.NAME.FOR.TESTING.TRANSFERS.MEMBER01";
  // The command's length without the host file name.
  const size_t overhead = [] {
    TIndFileSettings p;
    p.HostKind = hTSO;
    return BuildCommand(p).size();
  }();
  struct Case {
    const char* name;
    int attr;    // the input field's attribute cell
    int cursor;  // where the host puts the cursor
    std::string fill;
    std::string hostFile;
    bool fits;
    int end = 1919;  // the protected field's attribute cell after it
  } cases[] = {
      {"from the middle of row 22 over three rows, blanks", 1719, 1720, std::string(199, ' '), name,
       true},
      {"old text, the cursor inside the field", 1759, 1770, std::string(159, 'x'), name, true},
      {"exactly the field", 1759, 1760, "", std::string(159 - overhead, 'N'), true},
      {"one more than the field", 1759, 1760, "", std::string(160 - overhead, 'N'), false},
      {"from row 24 on to row 1", 1899, 1905, std::string(20, 'x'), name, true, 160},
  };
  for (const Case& c : cases) {
    Host h;
    Bytes prompt = Hex("F5 C2 11");
    auto add = [&prompt](const Bytes& b) { prompt.insert(prompt.end(), b.begin(), b.end()); };
    add(Addr(c.attr));
    add(Hex("1D 40"));
    add(EbcdicBytes(c.fill));
    add(Hex("11"));
    add(Addr(c.cursor));
    add(Hex("13 11"));
    add(Addr(c.end));
    add(Hex("1D 60"));
    h.Record(prompt);
    Transfer t(&h.s);
    t.ft.HostKind = hTSO;
    t.ft.HostFileName = c.hostFile;
    const std::string command = BuildCommand(t.ft);
    const bool started = t.ft.Send(std::make_shared<TMemoryTransferFile>());
    ASSERT_EQ(started, c.fits) << c.name << ": " << t.ft.Message();
    if (!c.fits) {
      EXPECT_EQ(t.ft.Message(), "The IND$FILE command does not fit the input field.");
      EXPECT_TRUE(h.sent.empty());
      continue;
    }
    // Enter, the cursor after the command, SBA(field start), the command.
    const int start = c.attr + 1;
    Bytes want = Hex("7D");
    auto put = [&want](const Bytes& b) { want.insert(want.end(), b.begin(), b.end()); };
    put(Addr((start + static_cast<int>(command.size())) % 1920));
    put(Hex("11"));
    put(Addr(start));
    put(EbcdicBytes(command));
    ASSERT_EQ(h.sent.size(), 1u) << c.name;
    EXPECT_EQ(HexLower(h.sent[0]), HexLower(want)) << c.name;
  }
}

// An unformatted screen: the command goes at the cursor (the host's text
// before it stays), to the screen's end.
TEST(IndFileCommand, TypedAtTheCursorOfAnUnformattedScreen) {
  Host h;
  Bytes screen = Hex("F5 C3 11");  // Erase/Write, keyboard restored, no field
  const Bytes at = Addr(85), prompt = EbcdicBytes("READY ");
  screen.insert(screen.end(), at.begin(), at.end());
  screen.insert(screen.end(), prompt.begin(), prompt.end());
  screen.push_back(0x13);
  h.Record(screen);
  Transfer t(&h.s);
  t.ft.HostFileName = std::string(100, 'N');  // the command runs over two rows
  const std::string command = BuildCommand(t.ft);
  ASSERT_TRUE(t.ft.Send(std::make_shared<TMemoryTransferFile>())) << t.ft.Message();
  ASSERT_EQ(h.sent.size(), 1u);
  const std::string sent = Display(Bytes(h.sent[0].begin() + 3, h.sent[0].end()));
  // Whether the host's own text goes too is the read's business.
  ASSERT_GE(sent.size(), command.size());
  EXPECT_EQ(sent.substr(sent.size() - command.size()), command);
  EXPECT_EQ(HexLower(Bytes(h.sent[0].begin() + 1, h.sent[0].begin() + 3)),
            HexLower(Addr(91 + static_cast<int>(command.size()))));
}

// Ascii with CrLf: a file with LF line ends reaches the host with CR LF
// record ends (frames of the data requests), and CR LF comes back as LF.
TEST(IndFileCutSession, TextLineEnds) {
  const auto& tb = Tables();
  std::mt19937 rng(9);
  Bytes file, expect;
  for (int line = 0; line < 200; ++line) {
    const int n = static_cast<int>(rng() % 70);
    for (int k = 0; k < n; ++k) file.push_back(static_cast<uint8_t>('a' + rng() % 26));
    if (line % 7 == 0) file.push_back('\r');  // a CR LF already
    file.push_back('\n');
  }
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) expect.push_back('\r');
    expect.push_back(file[i]);
  }
  {
    Host h;
    h.Record(kPrompt);
    Transfer t(&h.s);
    t.ft.HostFileName = "TEXT FILE A";
    ASSERT_TRUE(t.ft.Send(std::make_shared<TMemoryTransferFile>(file)));
    h.Record(ControlFrame("aaa "));
    Bytes host;
    int quadrant = -1;
    uint8_t seq = 0x82;
    int frames = 0;
    for (; frames < 40; ++frames, ++seq) {
      auto out = h.Record(DataRequest(seq));
      ASSERT_EQ(out.size(), 1u);
      const std::string chars = Display(Bytes(out[0].begin() + 11, out[0].end()));
      if (chars == "*z") break;
      ASSERT_TRUE(cut::Decode(chars, quadrant, tb.a2e, tb.e2a, host));
    }
    EXPECT_GT(frames, 2);
    EXPECT_EQ(host, expect);
    EXPECT_EQ(t.ft.BytesDone(), static_cast<int64_t>(file.size()));
  }
  {
    Host h;
    h.Record(kPrompt);
    Transfer t(&h.s);
    t.ft.HostFileName = "TEXT FILE A";
    auto local = std::make_shared<TMemoryTransferFile>();
    ASSERT_TRUE(t.ft.Receive(local));
    h.Record(ControlFrame("aaa "));
    // The host's records with CR LF and its end-of-file mark; one frame ends
    // between the CR and the LF.
    Bytes host = expect;
    host.push_back(0x1A);
    size_t cut = 1000;
    while (!(host[cut - 1] == '\r' && host[cut] == '\n')) ++cut;
    int quadrant = -1;
    uint8_t seq = 0x81;
    for (size_t at = 0; at < host.size(); ++seq) {
      std::string chars;
      const size_t end = at < cut ? cut : host.size();
      at += cut::Encode(std::span(host).subspan(at, end - at), quadrant, tb.e2a, chars, 1800);
      h.Record(DataFrame(seq, chars));
    }
    h.Record(DataFrame(seq, "*z"));
    h.Record(ControlFrame("xai"));
    EXPECT_EQ(t.events, "RC");
    Bytes want;
    for (size_t i = 0; i + 1 < host.size(); ++i)
      if (!(host[i] == '\r' && host[i + 1] == '\n')) want.push_back(host[i]);
    EXPECT_EQ(local->Bytes, want);
  }
}

// ------------------------------------------------------------------ DFT

// Records of the DFT host (s3270_Test_ft-crash.trc): each a WSF with a Write
// and then the file transfer fields.
Bytes Wsf(const Bytes& fields) {
  Bytes r = Hex("F3 00 06 40 00 F1 C2");  // trace L620: Outbound 3270DS Write(reset,restore)
  r.insert(r.end(), fields.begin(), fields.end());
  return r;
}
// L2335: the message Open (0x23); L601: the data Open (0x29, record size 16367).
const Bytes kOpenMsg =
    Hex("0023 d0 0012 0106 0101 0403 0a0a 0000 0000 1101 0100 5005 5203 "
        "f003 09 46543a4d534720");
const Bytes kOpenData =
    Hex("0029 d0 0012 0106 0101 0403 0a0a 0001 0000 0000 0100 5005 5203 "
        "f008 0627 043fef 03 09 46543a44415441");
// L620: SetCursor and Get.
const Bytes kGet = Hex("000f d0 4511 0105 0006 0009 0501 0300 0009 d0 4611 01 04 00 80");
const Bytes kClose = Hex("0005 d0 4112");
// L2363: Insert and Data with the host's completion message.
Bytes MessageData(const std::string& text) {
  Bytes r = Hex("000a d0 4711 0105 0080 00");
  const size_t n = text.size();
  Bytes d = {static_cast<uint8_t>((n + 10) >> 8),
             static_cast<uint8_t>(n + 10),
             0xD0,
             0x47,
             0x04,
             0xC0,
             0x80,
             0x61,
             static_cast<uint8_t>((n + 5) >> 8),
             static_cast<uint8_t>(n + 5)};
  d.insert(d.end(), text.begin(), text.end());
  r.insert(r.end(), d.begin(), d.end());
  return r;
}
Bytes HostData(const Bytes& data) {
  Bytes r = Hex("000a d0 4711 0105 0080 00");
  const size_t n = data.size();
  Bytes d = {static_cast<uint8_t>((n + 10) >> 8),
             static_cast<uint8_t>(n + 10),
             0xD0,
             0x47,
             0x04,
             0xC0,
             0x80,
             0x61,
             static_cast<uint8_t>((n + 5) >> 8),
             static_cast<uint8_t>(n + 5)};
  d.insert(d.end(), data.begin(), data.end());
  r.insert(r.end(), d.begin(), d.end());
  return r;
}

Bytes ShortBin() {
  // The peer's file, from its three Data replies (rec 1 twice).
  Bytes f;
  std::map<uint32_t, bool> seen;
  for (const auto& b : testing::TraceBlocks(testing::TracePath("s3270_Test_ft-crash.trc"))) {
    if (b.host || b.bytes.size() < 17 || b.bytes[0] != 0x88 || b.bytes[4] != 0x46 ||
        b.bytes[5] != 0x05)
      continue;
    Bytes r;
    for (size_t i = 0; i < b.bytes.size(); ++i) {
      r.push_back(b.bytes[i]);
      if (b.bytes[i] == 0xFF && i + 1 < b.bytes.size() && b.bytes[i + 1] == 0xFF) ++i;
    }
    if (r.size() >= 2 && r[r.size() - 2] == 0xFF && r.back() == 0xEF) r.resize(r.size() - 2);
    const uint32_t rec = r[8] << 24 | r[9] << 16 | r[10] << 8 | r[11];
    if (seen[rec]) continue;
    seen[rec] = true;
    f.insert(f.end(), r.begin() + 17, r.end());
  }
  return f;
}

TEST(IndFileDft, UploadRepliesAsThePeer) {
  Host h;
  h.Record(kPrompt);
  Transfer t(&h.s);
  t.ft.HostKind = hTSO;
  t.ft.Ascii = t.ft.CrLf = false;
  t.ft.HostFileName = "short.bin";
  t.ft.SetBufSize(8192);
  const Bytes shortBin = ShortBin();
  ASSERT_EQ(Md5(shortBin), "bd6ce3f84c9d704d2fb42294cd6e334f");
  ASSERT_TRUE(t.ft.Send(std::make_shared<TMemoryTransferFile>(shortBin)));
  // The query reply offers the transfer (DDM) with the buffer size.
  auto out = h.Record(Hex("F3 00 07 01 FF 03 80 00"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(HexLower(out.at(0)).find("000c8195000020002000"), std::string::npos);

  out = h.Record(Wsf(kOpenData));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(HexLower(out.at(0)), "880005d00009");  // trace L604
  EXPECT_EQ(t.events, "R");
  Bytes host;
  const size_t sizes[] = {8175, 8175, 8175, 8175, 68};
  for (uint32_t rec = 1; rec <= 5; ++rec) {
    out = h.Record(Wsf(kGet));
    ASSERT_EQ(out.size(), 1u);
    const Bytes& r = out[0];
    const size_t n = sizes[rec - 1];
    ASSERT_EQ(r.size(), 17 + n);
    Bytes head = {0x88,
                  static_cast<uint8_t>((n + 16) >> 8),
                  static_cast<uint8_t>(n + 16),
                  0xD0,
                  0x46,
                  0x05,
                  0x63,
                  0x06,
                  0,
                  0,
                  0,
                  static_cast<uint8_t>(rec),
                  0xC0,
                  0x80,
                  0x61,
                  static_cast<uint8_t>((n + 5) >> 8),
                  static_cast<uint8_t>(n + 5)};
    EXPECT_EQ(HexLower(Bytes(r.begin(), r.begin() + 17)), HexLower(head)) << rec;
    host.insert(host.end(), r.begin() + 17, r.end());
    if (rec == 1) {
      // The host's Read Modified (trace L1164) gets the same reply again.
      auto again = h.Record(Hex("F6"));
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(again[0], r);
    }
  }
  EXPECT_EQ(Md5(host), "bd6ce3f84c9d704d2fb42294cd6e334f");
  out = h.Record(Wsf(kGet));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(HexLower(out.at(0)), "880009d0460869042200");  // EOF, trace L2285
  out = h.Record(Wsf(kClose));
  EXPECT_EQ(HexLower(out.at(0)), "880005d04109");  // CloseAck, L2312
  // After the Close a Read Modified reads the screen again.
  out = h.Record(Hex("F6"));
  EXPECT_EQ(out[0][0], 0x60);
  out = h.Record(Wsf(kOpenMsg));
  EXPECT_EQ(HexLower(out.at(0)), "880005d00009");  // L2340
  out = h.Record(Wsf(MessageData("TRANS03    File transfer complete$" + std::string(50, ' '))));
  EXPECT_EQ(HexLower(out.at(0)), "88000bd04705630600000001");  // DataAck, L2371
  EXPECT_EQ(t.events, "RC");
  EXPECT_EQ(t.ft.State(), 0);
  EXPECT_EQ(t.ft.BytesDone(), 32768);
}

TEST(IndFileDft, DownloadAndTheLongMessageOpen) {
  std::mt19937 rng(3);
  Bytes data(20000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  data.back() = 0x1A;
  for (bool ascii : {false, true}) {
    Host h;
    h.Record(kPrompt);
    Transfer t(&h.s);
    t.ft.Ascii = ascii;
    t.ft.HostFileName = "X";
    auto file = std::make_shared<TMemoryTransferFile>();
    ASSERT_TRUE(t.ft.Receive(file));
    EXPECT_EQ(HexLower(h.Record(Wsf(kOpenData))[0]), "880005d00009");
    uint32_t rec = 1;
    for (size_t at = 0; at < data.size(); at += 4000, ++rec) {
      const Bytes piece(data.begin() + at, data.begin() + std::min(data.size(), at + 4000));
      auto out = h.Record(Wsf(HostData(piece)));
      Bytes ack = Hex("88 00 0B D0 47 05 63 06 00 00 00");
      ack.push_back(static_cast<uint8_t>(rec));
      EXPECT_EQ(HexLower(out.at(0)), HexLower(ack));
    }
    h.Record(Wsf(kClose));
    // The message Open given the long form: the name at 34.
    Bytes longMsg = kOpenData;
    std::copy_n("FT:MSG ", 7, longMsg.begin() + 34);
    EXPECT_EQ(HexLower(h.Record(Wsf(longMsg))[0]), "880005d00009");
    h.Record(Wsf(MessageData("TRANS03 File transfer complete$")));
    EXPECT_EQ(t.events, "RC");
    Bytes want = data;
    if (ascii) want.pop_back();  // the host's end-of-file mark
    EXPECT_EQ(file->Bytes, want) << ascii;
  }
}

// Records of an upload: their data bytes, one entry per Get until the end
// of file (the last entry is the end-of-file reply's "EOF").
std::vector<std::string> DftUpload(Host& h, Bytes& host) {
  std::vector<std::string> records;
  h.Record(Wsf(kOpenData));
  for (int guard = 0; guard < 20; ++guard) {
    auto out = h.Record(Wsf(kGet));
    if (out.size() != 1) break;
    const Bytes& r = out[0];
    if (HexLower(r) == "880009d0460869042200") {
      records.push_back("EOF");
      break;
    }
    if (r.size() < 17) break;
    records.push_back(std::to_string(r.size() - 17));
    host.insert(host.end(), r.begin() + 17, r.end());
  }
  return records;
}

// The host never gets an empty data record: an empty file, or one that
// ends at a record's end, is answered with the end of file at once, as
// s3270 does. Ascii with CrLf: LF goes as CR LF, even when the pair is cut
// by the record's end.
TEST(IndFileDft, TextLineEndsAndNoEmptyRecord) {
  auto text = [](size_t as, const char* tail) {
    Bytes b(as, 'x');
    b.insert(b.end(), tail, tail + std::strlen(tail));
    return b;
  };
  struct Case {
    const char* name;
    bool textLines;
    Bytes file;
    std::vector<std::string> records;
    Bytes host;  // empty: the file itself
  } cases[] = {
      {"empty", false, {}, {"EOF"}, {}},
      {"one record exactly", false, Bytes(8175, 'a'), {"8175", "EOF"}, {}},
      {"two records exactly", false, Bytes(16350, 'b'), {"8175", "8175", "EOF"}, {}},
      {"one byte more", false, Bytes(8176, 'c'), {"8175", "1", "EOF"}, {}},
      {"empty text", true, {}, {"EOF"}, {}},
      {"CR LF cut by the record's end",
       true,
       text(8174, "\ny\n"),
       {"8175", "4", "EOF"},
       text(8174, "\r\ny\r\n")},
      {"text growing to one record exactly",
       true,
       text(8173, "\n"),
       {"8175", "EOF"},
       text(8173, "\r\n")},
      {"CR LF kept", true, text(10, "\r\nz\r\n"), {"15", "EOF"}, {}},
  };
  for (const Case& c : cases) {
    Host h;
    h.Record(kPrompt);
    Transfer t(&h.s);
    t.ft.HostKind = hTSO;
    t.ft.Ascii = t.ft.CrLf = c.textLines;
    t.ft.HostFileName = "X";
    ASSERT_TRUE(t.ft.Send(std::make_shared<TMemoryTransferFile>(c.file))) << c.name;
    Bytes host;
    EXPECT_EQ(DftUpload(h, host), c.records) << c.name;
    EXPECT_EQ(host, c.host.empty() ? c.file : c.host) << c.name;
    EXPECT_EQ(t.ft.BytesDone(), static_cast<int64_t>(c.file.size())) << c.name;
  }
  // Down: CR LF becomes LF, also when a record ends between the two; a
  // lone CR stays, and so does a CR that ends the file.
  for (const char* last : {"gh\r\n\x1a", "gh\r"}) {
    Host h;
    h.Record(kPrompt);
    Transfer t(&h.s);
    t.ft.HostFileName = "X";
    auto file = std::make_shared<TMemoryTransferFile>();
    ASSERT_TRUE(t.ft.Receive(file));
    h.Record(Wsf(kOpenData));
    for (const char* piece : {"abc\r", "\nd\ref\r\n", last})
      h.Record(Wsf(HostData(Bytes(piece, piece + std::strlen(piece)))));
    h.Record(Wsf(kClose));
    h.Record(Wsf(kOpenMsg));
    h.Record(Wsf(MessageData("TRANS03 File transfer complete$")));
    EXPECT_EQ(t.events, "RC");
    const std::string want =
        std::string("abc\nd\ref\n") + (last[2] == '\r' && last[3] ? "gh\n" : "gh\r");
    EXPECT_EQ(std::string(file->Bytes.begin(), file->Bytes.end()), want) << last;
    EXPECT_EQ(t.ft.BytesDone(), static_cast<int64_t>(want.size())) << last;
  }
}

TEST(IndFileDft, HostileFieldsAbortWithTheErrorReplyForTheirType) {
  struct Case {
    const char* name;
    Bytes field;
    const char* reply;  // empty: none
  } cases[] = {
      {"length 5, an Open", Hex("0005 d0 0012"), "880009d0000869040100"},
      {"a 20-byte Open", Hex("0014 d0 0012 0106 0101 0403 0a0a 0000 0000 1101 0100"),
       "880009d0000869040100"},
      {"long Open cut before its name",
       Hex("0029 d0 0012 0106 0101 0403 0a0a 0000 0000 1101 0100 5005 5203"),
       "880009d0000869040100"},
      {"Data length 0x0000", Hex("000a d0 4704 c0 80 61 0000"), "880009d0470869040100"},
      {"Data length 0x0004", Hex("000a d0 4704 c0 80 61 0004"), "880009d0470869040100"},
      {"Data length 0xFFFF", Hex("000a d0 4704 c0 80 61 ffff"), ""},
      {"Data longer than its field", Hex("000c d0 4704 c0 80 61 0010 4142"),
       "880009d0470869040100"},
      {"Data without its length", Hex("0008 d0 4704 c0 80 61"), "880009d0470869040100"},
  };
  for (const Case& c : cases) {
    // Run as if a transfer had started: the handler answers only then.
    Host h;
    h.Record(kPrompt);
    Transfer live(&h.s);
    live.ft.Direction = ftReceive;
    live.ft.HostFileName = "X";
    auto file = std::make_shared<TMemoryTransferFile>();
    ASSERT_TRUE(live.ft.Receive(file));
    h.Record(Wsf(kOpenData));
    Bytes field = c.field;
    std::vector<uint8_t> reply;
    live.ft.DftHandler(field, reply);
    EXPECT_EQ(HexLower(reply), c.reply) << c.name;
    if (*c.reply) {
      EXPECT_EQ(live.events, "RA") << c.name;
      EXPECT_EQ(live.ft.Message(), "Invalid file transfer request.") << c.name;
    }
    // The next valid input still works: the host's closing message.
    h.Record(Wsf(kOpenMsg));
    h.Record(Wsf(MessageData("TRANS03 File transfer complete$")));
    EXPECT_EQ(live.ft.State(), 0) << c.name;
  }
  // An unknown request type is refused to the reader.
  Host h;
  h.Record(kPrompt);
  Transfer t(&h.s);
  t.ft.HostFileName = "X";
  ASSERT_TRUE(t.ft.Receive(std::make_shared<TMemoryTransferFile>()));
  std::vector<uint8_t> reply;
  const Bytes odd = Hex("0005 d0 9999");
  EXPECT_THROW(t.ft.DftHandler(odd, reply), std::runtime_error);
}

TEST(IndFileDft, CancelAndWriteFailures) {
  struct Case {
    const char* name;
    bool send;
    bool cancel;
    bool failWrites;
    const char* reply;
    const char* message;
  } cases[] = {
      {"cancel during a send", true, true, false, "880009d0460869040100", "cancelled by user."},
      {"cancel during a receive", false, true, false, "880009d0470869040100", "cancelled by user."},
      {"write failure", false, false, true, "880009d0470869040100", "error writing file"},
  };
  for (const Case& c : cases) {
    Host h;
    h.Record(kPrompt);
    Transfer t(&h.s);
    t.ft.HostFileName = "X";
    auto file = std::make_shared<TMemoryTransferFile>(Bytes(100000, 0x41));
    file->FailWrites = c.failWrites;
    ASSERT_TRUE(c.send ? t.ft.Send(file) : t.ft.Receive(file));
    h.Record(Wsf(kOpenData));
    if (c.cancel) t.ft.Cancel();
    auto out = h.Record(Wsf(c.send ? kGet : HostData(Bytes(10, 1))));
    EXPECT_EQ(HexLower(out.at(0)), c.reply) << c.name;
    EXPECT_EQ(t.events, "RA") << c.name;
    EXPECT_EQ(t.ft.State(), 4) << c.name;
    // The host closes and sends its message: the component's reason stays.
    h.Record(Wsf(kClose));
    h.Record(Wsf(kOpenMsg));
    h.Record(Wsf(MessageData("TRANS13 Error in file transfer$")));
    EXPECT_EQ(t.ft.State(), 0) << c.name;
    EXPECT_EQ(t.ft.Message(), c.message) << c.name;
    EXPECT_EQ(t.events, "RA") << c.name;
  }
}

// ------------------------------------------------------------------ watch and lifecycle

TEST(IndFileWatch, TimeoutsDisconnectAndIdleCancel) {
  using std::chrono::seconds;
  {  // idle cancel does nothing
    Host h;
    Transfer t(&h.s);
    t.ft.Cancel();
    EXPECT_EQ(t.ft.State(), 0);
    t.ft.Tick();
    EXPECT_EQ(t.events, "");
  }
  {  // no answer to the command: "can't start." after more than 9 s
    Host h;
    h.Record(kPrompt);
    Transfer t(&h.s);
    t.now += std::chrono::minutes(30);  // long after any earlier activity
    ASSERT_TRUE(t.ft.Send(std::make_shared<TMemoryTransferFile>()));
    t.now += seconds(1);
    t.ft.Tick();
    EXPECT_EQ(t.ft.State(), 1);
    t.now += seconds(9);
    t.ft.Tick();
    EXPECT_EQ(t.ft.Message(), "can't start.");
    EXPECT_EQ(t.events, "A");
  }
  {  // the host goes quiet while running
    Host h;
    h.Record(kPrompt);
    Transfer t(&h.s);
    t.ft.TimeOut = 5;
    ASSERT_TRUE(t.ft.Send(std::make_shared<TMemoryTransferFile>(Bytes(10, 1))));
    h.Record(ControlFrame("aaa "));
    t.now += seconds(5);
    t.ft.Tick();
    EXPECT_EQ(t.ft.State(), 2);
    t.now += seconds(1);
    t.ft.Tick();
    EXPECT_EQ(t.ft.Message(), "Timeout.");
    EXPECT_EQ(t.events, "RA");
  }
  {  // the connection drops
    Host h;
    h.Record(kPrompt);
    Transfer t(&h.s);
    ASSERT_TRUE(t.ft.Send(std::make_shared<TMemoryTransferFile>(Bytes(10, 1))));
    h.Record(ControlFrame("aaa "));
    h.s.FireEvent(ceSessionDisconnected);
    EXPECT_EQ(t.ft.Message(), "Disconnected.");
    EXPECT_EQ(t.events, "RA");
    const auto left = h.s.Notifications();
    EXPECT_TRUE(std::none_of(left.begin(), left.end(),
                             [](const TZebNotification& n) { return bool(n.method); }));
  }
}

TEST(IndFileLifecycle, HandlerIsClearedOnlyWhileItIsStillOurs) {
  Host a, b;
  auto t = std::make_unique<Transfer>(&a.s);
  EXPECT_TRUE(a.s.GetStructuredFieldHandler());
  t->ft.SetZebCom(&b.s);
  EXPECT_FALSE(a.s.GetStructuredFieldHandler());
  EXPECT_TRUE(b.s.GetStructuredFieldHandler());
  // Somebody else's handler on b stays when the component goes.
  auto other = [](void*, std::span<const uint8_t>, std::vector<uint8_t>&) {};
  b.s.SetStructuredFieldHandler({&b, +other, nullptr});
  t.reset();
  EXPECT_TRUE(b.s.GetStructuredFieldHandler());
  // The component's own handler goes with it; a later D0 field is harmless.
  { Transfer u(&a.s); }
  EXPECT_FALSE(a.s.GetStructuredFieldHandler());
  a.Record(kPrompt);
  EXPECT_NO_THROW(a.Record(Wsf(kGet)));
}

}  // namespace
}  // namespace zeb
