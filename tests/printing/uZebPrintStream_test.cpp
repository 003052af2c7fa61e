// The print stream: documents, their events and text, the cap on a
// document's data, and printing only when asked.
#include "printing/uZebPrintStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "printing/ScsBytes.h"

namespace zeb {
namespace {

using test::Cp037;
using test::Lines;
using test::Scs;

// A stream in CP037 that records its events and every ended document's text.
struct TWatched {
  TZebPrintStream stream;
  std::vector<std::string> events;
  std::vector<int> sessionEvents;
  std::vector<std::string> documents;

  TWatched() {
    stream.EbcdicToAnsi = Cp037().ebcdicToAnsi;
    stream.EventProc = [this](TSessionEvent kind) { sessionEvents.push_back(kind); };
    stream.OnStartDocument = [this] { events.push_back("start"); };
    stream.OnDataAvailable = [this] { events.push_back("data"); };
    stream.OnEndDocument = [this] {
      events.push_back("end");
      documents.push_back(stream.DocumentText());
    };
  }
  int Append(const char* text) {
    const std::vector<uint8_t> bytes = Scs(text);
    return stream.AppendScsData(bytes);
  }
};

// The whole job is converted again from a reset interpreter, whatever the
// record-by-record conversion left behind.
TEST(PrintStream, JobIsConvertedFromAResetInterpreter) {
  struct TJob {
    const char* name;
    std::vector<const char*> records;
    std::string text;
  } const jobs[] = {
      {"record ends mid-line", {"LINE1<15>AB"}, "LINE1\nAB\n"},
      {"line split over records", {"LINE1<15>A", "B<15>C"}, "LINE1\nAB\nC\n"},
      {"page counted from the job's start", {"<2B C2 02 03>L1<15>L2", "<0C>P2"}, "L1\nL2\n\nP2\n"},
  };
  for (const TJob& job : jobs) {
    SCOPED_TRACE(job.name);
    TWatched w;
    for (const char* record : job.records) {
      w.Append(record);
      w.stream.ConvertNewData();
    }
    w.stream.EndOfJob();
    EXPECT_EQ(w.stream.DocumentText(), Lines(job.text));
    EXPECT_EQ(w.events, (std::vector<std::string>{"start", "data", "end"}));
    EXPECT_EQ(w.sessionEvents, (std::vector<int>{ceStartDocument, ceScreenChanged, ceEndDocument}));
    EXPECT_FALSE(w.stream.DocumentOpen());
    EXPECT_TRUE(w.stream.ScsData().empty());
  }
}

// A job that gives no text leaves no document and no state behind: the next
// job starts a document of its own from the default format.
TEST(PrintStream, EmptyJobClosesSilently) {
  for (const char* empty : {"", "<00 00 14>", "   <05>", "<2B C1 02 05>", "<2B C1>"}) {
    SCOPED_TRACE(empty);
    TWatched w;
    w.Append(empty);
    w.stream.ConvertNewData();
    w.stream.EndOfJob();
    EXPECT_EQ(w.events, std::vector<std::string>{"start"});
    EXPECT_FALSE(w.stream.DocumentOpen());
    EXPECT_TRUE(w.stream.ScsData().empty());
    w.Append("ABCDEFG");
    w.stream.EndOfJob();
    EXPECT_EQ(w.events, (std::vector<std::string>{"start", "start", "data", "end"}));
    EXPECT_EQ(w.documents, std::vector<std::string>{Lines("ABCDEFG\n")});
  }
}

TEST(PrintStream, DocumentEventsFireOncePerDocument) {
  TWatched w;
  w.stream.DataAvailable("");
  w.stream.EndDocument();
  EXPECT_TRUE(w.events.empty());
  EXPECT_FALSE(w.stream.DocumentOpen());

  w.stream.StartDocument();
  w.stream.StartDocument();
  w.stream.DataAvailable("one");
  w.stream.DataAvailable("two");
  w.stream.EndDocument();
  w.stream.EndDocument();
  EXPECT_EQ(w.events, (std::vector<std::string>{"start", "data", "data", "end"}));
  EXPECT_EQ(w.stream.DocumentText(), "two");  // kept after the end

  w.stream.DataAvailable("three");  // opens a document of its own
  EXPECT_TRUE(w.stream.DocumentOpen());
  EXPECT_EQ(w.events.size(), 6u);

  // Without handlers, no session event either.
  TZebPrintStream bare;
  int fired = 0;
  bare.EventProc = [&](TSessionEvent) { ++fired; };
  bare.DataAvailable("x");
  bare.EndDocument();
  EXPECT_EQ(fired, 0);
}

struct TFakePrinter : IZebPrintSink {
  std::vector<std::string>* calls;
  explicit TFakePrinter(std::vector<std::string>* c) : calls(c) {}
  void BeginDoc(std::string_view title) override {
    calls->push_back("begin " + std::string(title));
  }
  void Write(std::string_view text, std::string_view charset) override {
    calls->push_back("write " + std::string(charset) + " " + std::string(text));
  }
  void EndDoc() override { calls->push_back("end"); }
};

TEST(PrintStream, PrintsWholeDocumentsOnlyWhenAsked) {
  for (const bool send : {false, true}) {
    SCOPED_TRACE(send);
    TWatched w;
    std::vector<std::string> calls;
    int made = 0;
    w.stream.SendToPrinter = send;
    w.stream.Charset = "IBM850";
    w.stream.PrinterFactory = [&] {
      ++made;
      return std::make_unique<TFakePrinter>(&calls);
    };
    w.Append("AB");
    w.stream.ConvertNewData();
    w.Append("C<15>");
    w.stream.ConvertNewData();
    w.stream.EndOfJob();
    w.Append("<00>");
    w.stream.EndOfJob();  // empty: nothing printed
    if (!send) {
      EXPECT_EQ(made, 0);
      EXPECT_EQ(w.stream.Printer(), nullptr);
      EXPECT_TRUE(calls.empty());
    } else {
      EXPECT_EQ(made, 1);
      EXPECT_EQ(calls,
                (std::vector<std::string>{"begin zebsrv printer", "write IBM850 ABC\r\n", "end"}));
    }
  }
}

// Reaching the cap ends the document with what arrived; a command cut at the
// cap goes whole into the next document, so nothing is lost.
TEST(PrintStream, DocumentCapSplitsWithoutLoss) {
  TWatched w;
  w.stream.MaxDocumentBytes = 1024;
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += std::string(101, 'X') + "<15>";  // 1020 bytes
  const std::string job = lines + "<35 06 C1 C2 C3 C4 C5 C6>END";
  EXPECT_EQ(w.Append(job.c_str()), 1);
  EXPECT_TRUE(w.stream.DocumentOpen());
  w.stream.EndOfJob();
  ASSERT_EQ(w.documents.size(), 2u);
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += std::string(101, 'X') + "\n";
  EXPECT_EQ(w.documents[0], Lines(expected));
  EXPECT_EQ(w.documents[1],
            "\xC1\xC2\xC3\xC4\xC5\xC6"
            "END\r\n");

  // Many documents from one large record: every character arrives once.
  TWatched big;
  big.stream.MaxDocumentBytes = 10;  // raised to the smallest cap, 1 KiB
  const std::string many(5000, 'Y');
  EXPECT_EQ(big.Append(many.c_str()), 4);
  big.stream.EndOfJob();
  size_t ys = 0;
  for (const std::string& d : big.documents) ys += std::count(d.begin(), d.end(), 'Y');
  EXPECT_EQ(big.documents.size(), 5u);
  EXPECT_EQ(ys, many.size());
}

// A few bytes can ask for pages of blank lines: the text is capped as well
// (twice the data cap), each part ends a document of its own, and the parts
// keep the format state, so together they are the whole job's text.
TEST(PrintStream, TextCapSplitsPagesOfBlankLinesWithoutLoss) {
  std::string job = "<2B C2 02 6C>TOP";  // pages of 108 lines
  for (int i = 0; i < 400; ++i) job += "<0C>";
  job += "LAST";
  TWatched whole;
  whole.stream.MaxDocumentBytes = 0;
  whole.Append(job.c_str());
  whole.stream.EndOfJob();
  ASSERT_EQ(whole.documents.size(), 1u);
  ASSERT_GT(whole.documents[0].size(), 400u * 200);

  TWatched capped;
  capped.stream.MaxDocumentBytes = 1024;
  capped.Append(job.c_str());
  capped.stream.EndOfJob();
  ASSERT_GT(capped.documents.size(), 40u);
  std::string joined;
  for (const std::string& d : capped.documents) {
    EXPECT_LE(d.size(), 2048u + 2 * 108 + 2) << "one page past the cap at most";
    joined += d;
  }
  EXPECT_EQ(joined, whole.documents[0]);
  EXPECT_EQ(capped.documents.back().substr(capped.documents.back().size() - 6), "LAST\r\n");
}

struct TRecordingStream : TZebPrintStream {
  std::vector<std::vector<uint8_t>> records;
  void InterpretRecord(std::span<const uint8_t> record) override {
    records.emplace_back(record.begin(), record.end());
  }
};

TEST(PrintStream, RecordsAreCollectedAndOversizedOnesDropped) {
  TRecordingStream s;
  const uint8_t a[] = {1, 2}, b[] = {3};
  s.AddData(a, 2);
  s.AddData(b, 1);
  EXPECT_EQ(s.GetRecordLength(), 3u);
  s.ProcessData();
  EXPECT_EQ(s.GetRecordLength(), 0u);
  const std::vector<uint8_t> huge(TZebPrintStream::kMaxRecord, 7);
  s.AddData(huge.data(), huge.size());
  s.AddData(b, 1);
  s.ProcessData();
  s.AddData(b, 1);
  s.ProcessData();
  EXPECT_EQ(s.records, (std::vector<std::vector<uint8_t>>{{1, 2, 3}, {3}}));
}

TEST(PrintStream, StartupCodes) {
  EXPECT_TRUE(TZebPrintStream::FindStartupCode("I902")->success);
  EXPECT_EQ(TZebPrintStream::FindStartupCode("8902")->message, "Device not available.");
  EXPECT_FALSE(TZebPrintStream::FindStartupCode("I904")->success);
  EXPECT_FALSE(TZebPrintStream::FindStartupCode("i902"));
  TWatched w;
  w.stream.SetStartupCode("8902");
  EXPECT_EQ(w.stream.StartupCode(), "8902");
  w.stream.StartDocument();
  w.stream.EndDocument();
  EXPECT_EQ(w.stream.StartupCode(), "");
}

}  // namespace
}  // namespace zeb
