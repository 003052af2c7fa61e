// The printer connection object: its document queue (ids never given twice,
// whole-list operations from several threads), the browser session's change
// counter, the profile's settings, the close, and the default layout names.
#include "webapp/uISvrPrinterObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "config/uZebXmlNode.h"
#include "config/uZebXmlParse.h"
#include "platform/uZebText.h"

namespace zeb {
namespace {

using namespace std::chrono_literals;

struct Fixture {
  TZebIoPool pool{2};
  std::shared_ptr<TPrinterState> state = std::make_shared<TPrinterState>();
  std::shared_ptr<TPrinterObject> printer = std::make_shared<TPrinterObject>(pool, 3, "{P}", state);
  ~Fixture() {
    printer->Close();
    WaitOnStrand(printer->Strand(), [] {});
  }
};

TEST(PrinterObjectTest, DocumentIdsAreNeverGivenTwice) {
  Fixture f;
  EXPECT_EQ(f.printer->AddDocument("one", "windows-1252", TPrinterDocKind::Scs), 1);
  EXPECT_EQ(f.printer->AddDocument("two", "windows-1252", TPrinterDocKind::Data3270), 2);
  EXPECT_TRUE(f.printer->DeleteDocument(1));
  EXPECT_FALSE(f.printer->DeleteDocument(1));
  EXPECT_EQ(f.printer->AddDocument("three", "IBM850", TPrinterDocKind::Scs5250), 3);
  // An emptied queue does not start again at 1: a page or preview still
  // holding id 1 must never reach a newer document.
  auto taken = f.printer->TakeDocument(2);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->Text(), "two");
  EXPECT_EQ(taken->kind, TPrinterDocKind::Data3270);
  EXPECT_TRUE(f.printer->DeleteDocument(3));
  EXPECT_EQ(f.printer->DocumentCount(), 0u);
  EXPECT_EQ(f.printer->AddDocument("four", "windows-1252", TPrinterDocKind::Scs), 4);
  EXPECT_EQ(f.printer->DocumentIds(), std::vector<int>{4});
  auto four = f.printer->FindDocument(4);
  ASSERT_TRUE(four);
  EXPECT_EQ(four->charset, "windows-1252");
  EXPECT_EQ(four->Size(), 4u);
  EXPECT_EQ(f.printer->FindDocument(1), nullptr);
  EXPECT_EQ(f.printer->NextDocumentId(), 5);
}

// A long text lives in a nameless 0600 file of a 0700 folder, not in
// memory, and reads back whole; every document counts in what its object
// holds until it is freed, wherever it was taken to.
TEST(PrinterObjectTest, LongDocumentsAreSpooledAndEveryDocumentIsHeldUntilFreed) {
  namespace fs = std::filesystem;
  Fixture f;
  const fs::path dir = fs::path(testing::TempDir()) / "zeb-spool-test" / "spool";
  fs::remove_all(dir.parent_path());
  f.printer->SetSpoolDir(dir);
  std::string big(TPrinterDocument::kSpoolAbove + 1, 'x');
  for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>(i & 0xFF);
  const int small = f.printer->AddDocument("short", "", TPrinterDocKind::Scs);
  const int large = f.printer->AddDocument(big, "", TPrinterDocKind::Scs);
  EXPECT_FALSE(f.printer->FindDocument(small)->Spooled());
  auto doc = f.printer->FindDocument(large);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->Spooled());
  EXPECT_EQ(doc->Size(), big.size());
  EXPECT_EQ(doc->Text(), big);
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(dir));  // nothing another process could open by name
  EXPECT_EQ(f.printer->Held().Count(), 2u);
  EXPECT_EQ(f.printer->Held().Bytes(), big.size() + 5);
  // Taken from the queue (for printing) it is still held; freed, it is not.
  auto taken = f.printer->TakeDocument(large);
  doc.reset();
  EXPECT_EQ(f.printer->Held().Count(), 2u);
  taken.reset();
  EXPECT_EQ(f.printer->Held().Count(), 1u);
  EXPECT_EQ(f.printer->Held().Bytes(), 5u);
  // Without a spool folder, or when it cannot be made, the text stays in
  // memory.
  TPrinterDocument kept(big, {});
  EXPECT_FALSE(kept.Spooled());
  TPrinterDocument unusable(big, "/proc/self/zeb-no-spool");
  EXPECT_FALSE(unusable.Spooled());
  EXPECT_EQ(unusable.Text(), big);
  fs::remove_all(dir.parent_path());
}

TEST(PrinterObjectTest, EveryQueueChangeBumpsTheSessionCounterOnce) {
  Fixture f;
  uint32_t start = f.state->Counter();
  f.printer->AddDocument("a", "", TPrinterDocKind::Scs);  // +1
  f.printer->AddDocument("b", "", TPrinterDocKind::Scs);  // +1
  f.printer->DeleteDocument(1);                           // +1
  f.printer->DeleteDocument(7);                           // nothing there: no change
  auto b = f.printer->TakeDocument(2);                    // +1
  // A document whose direct printing failed comes back in its place.
  f.printer->AddDocument("c", "", TPrinterDocKind::Scs);  // +1 (id 3)
  f.printer->Requeue(b);                                  // +1
  EXPECT_EQ(f.state->Counter() - start, 6u);
  EXPECT_EQ(f.printer->DocumentIds(), (std::vector<int>{2, 3}));
  // A delete followed by an arrival leaves the count of documents as it
  // was, but not the counter: the page still sees the change.
  uint32_t before = f.state->Counter();
  size_t count = f.printer->DocumentCount();
  f.printer->DeleteDocument(3);
  f.printer->AddDocument("d", "", TPrinterDocKind::Scs);
  EXPECT_EQ(f.printer->DocumentCount(), count);
  EXPECT_NE(f.state->Counter(), before);
}

TEST(PrinterObjectTest, AnEndedBrowserSessionIsNotKeptByItsPrinters) {
  Fixture f;
  std::weak_ptr<TPrinterState> weak = f.state;
  f.state.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(f.printer->AddDocument("late", "", TPrinterDocKind::Scs), 1);
}

TEST(PrinterObjectTest, ListOperationsFromSeveralThreadsKeepIdsUnique) {
  Fixture f;
  constexpr int kPerThread = 500;
  std::thread adder([&] {
    for (int i = 0; i < kPerThread; ++i) f.printer->AddDocument("x", "", TPrinterDocKind::Scs);
  });
  std::thread adder2([&] {
    for (int i = 0; i < kPerThread; ++i) f.printer->AddDocument("y", "", TPrinterDocKind::Scs);
  });
  std::set<int> deleted;
  std::thread remover([&] {
    for (int i = 0; i < 4 * kPerThread; ++i) {
      auto ids = f.printer->DocumentIds();
      if (!ids.empty() && f.printer->DeleteDocument(ids.front())) deleted.insert(ids.front());
    }
  });
  adder.join();
  adder2.join();
  remover.join();
  std::set<int> left;
  for (int id : f.printer->DocumentIds()) EXPECT_TRUE(left.insert(id).second);
  for (int id : left) EXPECT_FALSE(deleted.count(id));
  EXPECT_EQ(left.size() + deleted.size(), 2u * kPerThread);
  EXPECT_EQ(f.printer->NextDocumentId(), 2 * kPerThread + 1);
}

TEST(PrinterObjectTest, CloseDropsTheQueueAndEndsTheObject) {
  Fixture f;
  f.printer->AddDocument("abc", "", TPrinterDocKind::Scs);
  f.printer->Close();
  EXPECT_TRUE(f.printer->Closed());
  for (int i = 0; i < 500 && f.printer->DocumentCount() != 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(f.printer->DocumentCount(), 0u);
  EXPECT_FALSE(f.printer->Reconnect());
}

// Waits (bounded) until the published state satisfies pred.
template <class P>
TPrinterObject::TStatus WaitStatus(TPrinterObject& printer, P pred) {
  TPrinterObject::TStatus s;
  for (int i = 0; i < 1000; ++i) {
    s = printer.Status();
    if (pred(s)) break;
    std::this_thread::sleep_for(10ms);
  }
  return s;
}

TEST(PrinterObjectTest, ProfilesThatCannotBeUsedLeaveTheEntryNotConnectedWithTheReason) {
  struct Case {
    const char* profile;
    const char* error;
  } cases[] = {
      {"<Connection Kind='VT100'><Host Address='127.0.0.1' Port='23'/></Connection>",
       "Invalid connection kind"},
      {"<Connection Kind='TN5250'><Host Address='127.0.0.1' Port='70000'/></Connection>",
       "The host port must be 1 to 65535"},
      {"<Connection Kind='TN3270'><Host Address='127.0.0.1' Port='23' GatewayIP='10.0.0.1' "
       "GatewayPort='0'/></Connection>",
       "The gateway port must be 1 to 65535"},
      // Associated with its display and no LU known yet.
      {"<Connection Kind='TN3270'><Host Address='127.0.0.1'/>"
       "<PrinterTerminal TNAssociated='true'/></Connection>",
       "waits for its display session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    Fixture f;
    XmlDocPtr doc = ParseXmlText(c.profile);
    uint32_t before = f.state->Counter();
    f.printer->Open(TPrinterOpenSettings::From(TXmlNode::RootOf(doc)));
    auto s = WaitStatus(*f.printer, [](const auto& s) { return !s.error.empty(); });
    EXPECT_EQ(s.link, TPrinterObject::TLink::NotConnected);
    EXPECT_EQ(s.error, c.error);
    // No session change: an open page does not reload for it.
    EXPECT_EQ(f.state->Counter(), before);
  }
}

TEST(PrinterObjectTest, AFailedConnectIsShownAndRetriedAtMostOncePerInterval) {
  Fixture f;
  // A port nothing listens on.
  XmlDocPtr doc =
      ParseXmlText("<Connection Kind='TN5250'><Host Address='127.0.0.1' Port='1'/></Connection>");
  TPrinterOpenSettings settings = TPrinterOpenSettings::From(TXmlNode::RootOf(doc));
  uint32_t before = f.state->Counter();
  f.printer->Open(settings);
  auto s = WaitStatus(*f.printer, [](const auto& s) {
    return s.link == TPrinterObject::TLink::NotConnected && !s.error.empty();
  });
  EXPECT_EQ(s.link, TPrinterObject::TLink::NotConnected);
  EXPECT_NE(s.error.find("Can't establish the connection"), std::string::npos) << s.error;
  EXPECT_EQ(f.state->Counter(), before);
  // Open counts as the first attempt: no second one within the interval.
  EXPECT_FALSE(f.printer->Reconnect(settings, std::chrono::hours(1)));
  EXPECT_TRUE(f.printer->Reconnect(settings, std::chrono::milliseconds(0)));
}

TEST(PrinterOpenSettingsTest, ProfileValuesAndTheirDefaults) {
  struct Case {
    const char* profile;
    const char* kind;
    int port;
    int gatewayPort;
    bool associated;
    const char* device;
    const char* codePage;
  } cases[] = {
      {"<Connection><Host Address='h'/></Connection>", "TN5250", 23, 24, false, "",
       "United States [CP037/2]"},
      {"<Connection Kind='tn3270'><Host Address='h' Port='2323' GatewayPort='99'/>"
       "<PrinterTerminal LUName='PRT00001' TNAssociated='true'/>"
       "<CharacterTable CodePage='Germany [CP273]'/></Connection>",
       "TN3270", 2323, 99, true, "PRT00001", "Germany [CP273]"},
      {"<Connection Kind='TN5250'><Host Address='h'/><PrinterTerminal LUName='PRT01'/>"
       "</Connection>",
       "TN5250", 23, 24, false, "PRT01", "United States [CP037/2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    XmlDocPtr doc = ParseXmlText(c.profile);
    auto s = TPrinterOpenSettings::From(TXmlNode::RootOf(doc));
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.gatewayPort, c.gatewayPort);
    EXPECT_EQ(s.associated, c.associated);
    EXPECT_EQ(s.deviceName, c.device);
    EXPECT_EQ(s.codePage, c.codePage);
    EXPECT_EQ(s.Problem(), "");
  }
}

TEST(DefaultLayoutNameTest, PrinterNamesBecomeLayoutNames) {
  struct Case {
    const char* device;
    const char* name;
  } cases[] = {
      {"\\\\SRV\\Laser 1", "Laser 1 (SRV)"},
      {"  ZebCap  ", "ZebCap"},
      {"Download PDF", "Download PDF"},
      // Without a server: the text before the first backslash and after
      // the last one.
      {"HP\\floor 2\\Desk", "HPDesk"},
      // Characters a name may not hold go.
      {"queue/instance", "queueinstance"},
      {"Caf\xC3\xA9 <Laser>", "Caf Laser"},
      {"\\\\PRINTSRV\\Office\\Colour", "OfficeColour (PRINTSRV)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultLayoutName(c.device), c.name) << c.device;
}

// A browser cancels a download whose name it cannot save (255 bytes with the
// ending of its partial file): a long profile name is cut between two
// characters, and the document's number stays.
TEST(DocumentPdfNameTest, NamesFitAFileAndKeepTheDocumentNumber) {
  const std::string a = "\xC3\x84", emoji = "\xF0\x9F\x98\x80";
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const struct {
    std::string profile;
    std::string name;
  } cases[] = {
      {"P3270", "P3270-7.pdf"},
      {"Gr\u00f6\u00dfe \"A/B\\C\"", "Gr\u00f6\u00dfe ABC-7.pdf"},
      {"\"/", "Document-7.pdf"},
      {std::string(300, 'L'), std::string(kMaxDownloadNameBytes, 'L') + "-7.pdf"},
      {times(a, 150), times(a, kMaxDownloadNameBytes / 2) + "-7.pdf"},
      {"x" + times(emoji, 80), "x" + times(emoji, (kMaxDownloadNameBytes - 1) / 4) + "-7.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(DocumentPdfName(c.profile, 7), c.name) << c.profile;
}

}  // namespace
}  // namespace zeb
