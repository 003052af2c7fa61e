// The connection settings dialog over a form's connection store: the list
// goes to the page without passwords, OK with a chosen connection gives the
// session its password and name once the store has kept the settings (a
// refusal keeps the dialog open), and Save As stores the dialog's settings
// (the password with them) only once they are valid.
#include "controls/uVxConnDlgTool.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "controls/FormFixture.h"
#include "engine/uZeb3270E.h"

namespace zeb {
namespace {

namespace json = boost::json;
using test::OnStrand;
using test::TRecordingHolder;
using test::WaitFor;

// A store that answers at once and records what it was asked.
class TFakeStore : public IConnectionStore {
 public:
  std::vector<TStoredConnection> list;
  struct TSaved {
    std::string kind, name, base;
    TConnDlgFields fields;
  };
  std::vector<TSaved> saved;

  void List(std::string, TConnStoreDone done) override { done({{}, list, {}}); }
  void SaveAs(std::string kind, std::string name, TConnDlgFields fields, std::string base,
              TConnStoreDone done) override {
    saved.push_back({kind, name, base, fields});
    TStoredConnection s{name, fields};
    list.push_back(s);
    done({{}, list, name});
  }
  std::vector<TSaved> updated;  // base: the version handed back
  // The answer to the next Save: refused with this text ("" stores).
  std::string refuse;
  bool reloaded = false;
  void Save(std::string kind, std::string name, TConnDlgFields fields, std::string version,
            TConnStoreDone done) override {
    updated.push_back({kind, name, version, fields});
    TConnStoreReply r{refuse, list, name};
    r.reloaded = reloaded;
    done(std::move(r));
  }
  void Rename(std::string, std::string, std::string, TConnStoreDone done) override {
    done({"not here", list, {}});
  }
  void Delete(std::string, std::string, TConnStoreDone done) override {
    done({"not here", list, {}});
  }
};

struct TDialogForm {
  TZebIoPool pool{2};
  std::shared_ptr<TFakeStore> store = std::make_shared<TFakeStore>();
  std::shared_ptr<TRecordingHolder> holder = std::make_shared<TRecordingHolder>();
  std::shared_ptr<THalvernForm> form;
  std::atomic<int> ended{0};

  TDialogForm() {
    TStoredConnection prod;
    prod.name = "PROD";
    prod.fields.Address = "prod.example";
    prod.fields.Port = "992";
    prod.fields.TermType = "IBM-3278-2";
    prod.fields.Password = "pw-prod";
    prod.version = "v1";
    store->list.push_back(prod);
    TFormOptions options;
    options.connections = store;
    options.ended = [this] { ++ended; };
    form = THalvernForm::Create(TZebStrand(pool), "1", std::move(options));
    OnStrand(*form, [&] {
      form->Attach(holder);
      form->SetActiveSession(&form->Session3270());
      form->Session3270().SetConnectionString("old.example;PORT=23");
      form->Session3270().SetProfileName("OLD");
    });
  }
  ~TDialogForm() {
    form->End();
    WaitFor([this] { return ended.load() > 0; });
  }
  // The messages the form sent of type t.
  std::vector<json::object> Sent(std::string_view t) const {
    std::vector<json::object> out;
    for (const std::string& s : holder->Log()) {
      std::error_code ec;
      json::value v = json::parse(s, ec);
      if (v.is_object() && v.as_object().contains("t") && v.as_object().at("t").is_string() &&
          v.as_object().at("t").as_string() == t)
        out.push_back(v.as_object());
    }
    return out;
  }
  int64_t Open() {
    OnStrand(*form, [&] { form->Tool<TConnDlgTool>()->Open(); });
    EXPECT_TRUE(WaitFor([&] { return !Sent("dialog").empty(); }));
    return Sent("dialog").back().at("id").as_int64();
  }
  void Message(const json::object& o) {
    OnStrand(*form, [&] { form->ToolMessage("conndlg", json::serialize(o)); });
  }
};

TEST(ConnDlgTool, TheListHasNoPasswordAndOkAppliesTheChosenOne) {
  TDialogForm d;
  const int64_t id = d.Open();
  const json::object dialog = d.Sent("dialog").back();
  const json::array& profiles = dialog.at("profiles").as_array();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].at("name"), "PROD");
  EXPECT_EQ(profiles[0].at("fields").at("port"), "992");
  EXPECT_TRUE(profiles[0].at("passwordSet").as_bool());
  EXPECT_EQ(dialog.at("selected"), "");  // the session's "OLD" is not stored
  for (const std::string& s : d.holder->Log()) EXPECT_EQ(s.find("pw-prod"), std::string::npos);

  // The page filled the fields from PROD and typed no password.
  OnStrand(*d.form, [&] {
    d.form->AnswerDialog(TWidgetAnswer{
        id, 1,
        TWidgetAnswerFields{{"profile", "PROD"}, {"address", "prod.example"}, {"port", "992"}}});
  });
  OnStrand(*d.form, [&] {
    EXPECT_NE(d.form->OpenDialogKind(), "connection");  // closed
    const std::string text = d.form->Session3270().GetConnectionString();
    EXPECT_EQ(text.rfind("prod.example;PORT=992;", 0), 0u) << text;
    EXPECT_NE(text.find(";PWD=pw-prod"), std::string::npos) << text;
    EXPECT_EQ(d.form->Session3270().GetProfileName(), "PROD");
    // The chosen connection keeps what was applied, its password with it.
    ASSERT_EQ(d.store->updated.size(), 1u);
    EXPECT_EQ(d.store->updated[0].name, "PROD");
    EXPECT_EQ(d.store->updated[0].fields.Port, "992");
    EXPECT_EQ(d.store->updated[0].fields.Password, "pw-prod");
  });
}

// OK with a chosen connection stores first: a refusal keeps the dialog open
// with the reason and gives the session nothing; the page gets the list as
// it is now (marked reloaded when the connection changed elsewhere). The
// next OK, stored, closes it and the session takes the settings.
TEST(ConnDlgTool, ARefusedStoreKeepsTheDialogOpenWithTheReason) {
  TDialogForm d;
  const int64_t id = d.Open();
  EXPECT_EQ(d.Sent("dialog").back().at("profiles").as_array()[0].at("version"), "v1");
  auto ok = [&](const char* port) {
    OnStrand(*d.form, [&] {
      d.form->AnswerDialog(TWidgetAnswer{id, 1,
                                         TWidgetAnswerFields{{"profile", "PROD"},
                                                             {"version", "v1"},
                                                             {"address", "prod.example"},
                                                             {"port", port}}});
    });
  };
  struct Case {
    std::string refuse;
    bool reloaded;
  };
  const Case cases[] = {{"This list was changed in another window or session", true},
                        {"A shared connection cannot hold a stored password", false}};
  for (const Case& c : cases) {
    d.store->refuse = c.refuse;
    d.store->reloaded = c.reloaded;
    const size_t errors = d.Sent("dialogError").size();
    ok("2424");
    ASSERT_TRUE(WaitFor([&] { return d.Sent("dialogError").size() == errors + 1; })) << c.refuse;
    EXPECT_EQ(d.Sent("dialogError").back().at("text").as_string(), c.refuse);
    const json::object list = d.Sent("conndlg").back();
    EXPECT_EQ(list.at("op"), "ok");
    EXPECT_EQ(list.at("selected"), "PROD");
    EXPECT_EQ(list.contains("reloaded"), c.reloaded) << c.refuse;
    OnStrand(*d.form, [&] {
      EXPECT_EQ(d.form->OpenDialogKind(), "connection");
      EXPECT_EQ(d.form->Session3270().GetConnectionString().rfind("old.example;", 0), 0u);
      EXPECT_EQ(d.form->Session3270().GetProfileName(), "OLD");
    });
  }
  ASSERT_EQ(d.store->updated.size(), 2u);
  EXPECT_EQ(d.store->updated[0].base, "v1");  // the version the page handed back

  d.store->refuse.clear();
  ok("2424");
  ASSERT_TRUE(WaitFor([&] {
    bool closed = false;
    OnStrand(*d.form, [&] { closed = d.form->OpenDialogKind() != "connection"; });
    return closed;
  }));
  OnStrand(*d.form, [&] {
    EXPECT_EQ(d.form->Session3270().GetConnectionString().rfind("prod.example;PORT=2424;", 0), 0u);
    EXPECT_EQ(d.form->Session3270().GetProfileName(), "PROD");
  });
}

// The session runs PROD's older settings (prod.example:992); PROD was moved
// to moved.example:8023 before the dialog opened. While the dialog shows
// the session's settings, a store over PROD (OK, or the save before another
// connection is chosen) keeps the move and takes only the device name the
// user typed; once PROD filled the dialog, what it shows is stored.
TEST(ConnDlgTool, WhileTheSessionsSettingsAreShownOnlyTheChangedFieldsAreStored) {
  struct Case {
    bool ok;
    const char* basis;
    const char* address;
    const char* port;
  };
  const Case cases[] = {{true, "session", "moved.example", "8023"},
                        {false, "session", "moved.example", "8023"},
                        {true, "", "prod.example", "992"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ok ? "ok " : "save ") + c.basis);
    TDialogForm d;
    d.store->list[0].fields.Address = "moved.example";
    d.store->list[0].fields.Port = "8023";
    OnStrand(*d.form, [&] {
      d.form->Session3270().SetConnectionString("prod.example;PORT=992");
      d.form->Session3270().SetProfileName("PROD");
    });
    const int64_t id = d.Open();
    const json::object dialog = d.Sent("dialog").back();
    EXPECT_EQ(dialog.at("selected"), "PROD");
    EXPECT_EQ(dialog.at("basis"), "session");
    const TWidgetAnswerFields values{{"profile", "PROD"}, {"version", "v1"},
                                     {"basis", c.basis},  {"address", "prod.example"},
                                     {"port", "992"},     {"deviceName", "DEV5"}};
    if (c.ok) {
      OnStrand(*d.form, [&] { d.form->AnswerDialog(TWidgetAnswer{id, 1, values}); });
    } else {
      json::object o{{"t", "conndlg"}, {"id", id}, {"op", "save"}, {"name", "PROD"}};
      json::object v;
      for (const auto& [key, value] : values) v[key] = value;
      o["values"] = std::move(v);
      d.Message(o);
    }
    ASSERT_TRUE(WaitFor([&] { return d.store->updated.size() == 1; }));
    const TConnDlgFields& stored = d.store->updated[0].fields;
    EXPECT_EQ(stored.Address, c.address);
    EXPECT_EQ(stored.Port, c.port);
    EXPECT_EQ(stored.DeviceName, "DEV5");
    EXPECT_EQ(stored.Password, "pw-prod");
    if (c.ok) {
      // The session takes what the dialog showed.
      ASSERT_TRUE(WaitFor([&] {
        bool closed = false;
        OnStrand(*d.form, [&] { closed = d.form->OpenDialogKind() != "connection"; });
        return closed;
      }));
      OnStrand(*d.form, [&] {
        const std::string text = d.form->Session3270().GetConnectionString();
        EXPECT_EQ(text.rfind("prod.example;PORT=992;", 0), 0u) << text;
      });
    }
  }
}

TEST(ConnDlgTool, SaveAsStoresValidSettingsWithThePassword) {
  TDialogForm d;
  const int64_t id = d.Open();
  auto saveAs = [&](int64_t dialog, const char* port) {
    json::object o{
        {"t", "conndlg"}, {"id", dialog}, {"op", "saveAs"}, {"name", "NEW"}, {"base", "PROD"}};
    o["values"] = json::object{{"address", "new.example"}, {"port", port}, {"password", "typed"}};
    d.Message(o);
  };
  saveAs(id + 1, "2424");  // another dialog's: ignored
  saveAs(id, "99999");     // refused before the store is asked
  ASSERT_TRUE(WaitFor([&] { return d.Sent("conndlg").size() == 1; }));
  EXPECT_EQ(d.Sent("conndlg")[0].at("error"), "Invalid input value");
  EXPECT_EQ(d.Sent("conndlg")[0].at("field"), "port");
  EXPECT_TRUE(d.store->saved.empty());

  saveAs(id, "2424");
  ASSERT_TRUE(WaitFor([&] { return d.Sent("conndlg").size() == 2; }));
  const json::object answer = d.Sent("conndlg")[1];
  EXPECT_FALSE(answer.contains("error"));
  EXPECT_EQ(answer.at("selected"), "NEW");
  EXPECT_EQ(answer.at("profiles").as_array().size(), 2u);
  ASSERT_EQ(d.store->saved.size(), 1u);
  const TFakeStore::TSaved& s = d.store->saved[0];
  EXPECT_EQ(s.kind, "TN3270");
  EXPECT_EQ(s.name, "NEW");
  EXPECT_EQ(s.base, "PROD");
  EXPECT_EQ(s.fields.Address, "new.example");
  EXPECT_EQ(s.fields.Port, "2424");
  EXPECT_EQ(s.fields.Password, "typed");
  for (const std::string& m : d.holder->Log()) EXPECT_EQ(m.find("typed"), std::string::npos);
}

}  // namespace
}  // namespace zeb
