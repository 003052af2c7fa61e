#include "controls/uVxMacroTool.h"

#include <boost/json.hpp>
#include <exception>

#include "controls/uVxPoolImpl.h"
#include "controls/uVxWebImpl.h"
#include "engine/uZebProfiles.h"
#include "engine/uZebTelnet.h"
#include "view/uZebMacroEd.h"

namespace zeb {

namespace json = boost::json;

namespace {

constexpr std::string_view kStoreFile = "Macros.zpf";
constexpr std::string_view kStoreKey = "Macros";
constexpr std::string_view kMessageCaption = "NimbEm";
constexpr size_t kMaxMessage = 64 * 1024;

std::string Text(const json::object& o, std::string_view key) {
  if (auto* v = o.if_contains(key))
    if (auto* s = v->if_string()) return std::string(s->data(), s->size());
  return {};
}

}  // namespace

std::shared_ptr<TZebProfiles> OpenMacroStore() {
  auto store = std::make_shared<TZebProfiles>();
  try {
    store->SetFileName(kStoreFile);
    store->SetKey(kStoreKey);
  } catch (const std::exception&) {
    return nullptr;  // a data folder that cannot be used: no store
  }
  return store;
}

TMacroTool::TMacroTool(THalvernForm& form) : form_(form), store_(OpenMacroStore()) {
  macro_.OnMacroError = [this](const std::string& text) { ShowError(text); };
  macro_.OnAskPassword = [this](int row, int col, TZebMacro::TPasswordDone done) {
    TWidgetDialogFields fields;
    fields.emplace_back("title", std::string("Password"));
    fields.emplace_back("prompt", "Password for the field at row " + std::to_string(row) +
                                      ", column " + std::to_string(col) + ": ");
    form_.OpenDialog("macropassword", std::move(fields), [this, done](const TWidgetAnswer& a) {
      if (ended_) return true;
      const auto* text = std::get_if<std::string>(&a.value);
      if (a.result == 1 && text)
        done(form_.ToAnsi(*text));
      else
        done(std::nullopt);
      return true;
    });
  };
  macro_.OnStopPlaying = [this] {
    if (!ended_) form_.Changed(kPartState);
  };
}

TMacroTool::~TMacroTool() {
  End();
}

void TMacroTool::End() {
  if (ended_) return;
  ended_ = true;
  macro_.OnMacroError = nullptr;
  macro_.OnAskPassword = nullptr;
  macro_.OnStopPlaying = nullptr;
  macro_.SetZebCom(nullptr);
}

void TMacroTool::Bind() {
  TZebTelnet* session = form_.ActiveSession();
  if (!session || !store_) return;
  const std::string section = MacroSection(session->GetProfileName());
  if (section == macro_.SubKey() && macro_.ZebProfiles()) return;
  macro_.SetSubKey(section);
  macro_.SetZebProfiles(store_);
  RefreshList();
}

void TMacroTool::BeforeConnect(TZebTelnet& session) {
  macro_.SetZebCom(&session);
  Bind();
}

void TMacroTool::Disconnected() {
  macro_.SessionEnded();
}

void TMacroTool::Attached() {
  Bind();
  if (manager_) PushList();
}

void TMacroTool::RefreshList() {
  try {
    names_ = macro_.ListMacros();
  } catch (const std::exception&) {
    names_.clear();
  }
  if (!ended_) form_.Changed(kPartState);
}

std::string TMacroTool::ListDocument() const {
  return MacroListDocument(macro_.MacroName(), names_);
}

void TMacroTool::FillState(TWidgetState& state) const {
  state.macros = store_ != nullptr;
  state.macroList = ListDocument();
}

void TMacroTool::ShowError(const std::string& text) {
  TWidgetDialogFields fields;
  fields.emplace_back("title", std::string(kMessageCaption));
  fields.emplace_back("text", text);
  form_.OpenDialog("message", std::move(fields), [](const TWidgetAnswer&) { return true; });
}

// The save prompt. A name the store refuses shows why and asks again; the
// recording stays until it is saved or the prompt is cancelled.
void TMacroTool::AskName() {
  if (asking_) return;
  asking_ = true;
  TWidgetDialogFields fields;
  fields.emplace_back("title", std::string("Saving a new macro"));
  fields.emplace_back("prompt", std::string("Macro name: "));
  fields.emplace_back("value", std::string());
  form_.OpenDialog("macroname", std::move(fields), [this](const TWidgetAnswer& a) {
    asking_ = false;
    if (ended_) return true;
    const auto* text = std::get_if<std::string>(&a.value);
    if (a.result != 1) return true;  // cancelled: the recording is dropped
    try {
      macro_.SaveRecorded(text ? *text : std::string());
      RefreshList();
    } catch (const std::exception& e) {
      ShowError(e.what());
      AskName();
    }
    return true;
  });
}

void TMacroTool::OpenManager() {
  if (manager_) return;
  RefreshList();
  TWidgetDialogFields fields;
  fields.emplace_back("title", std::string(TZebMacroEditor::kCaption));
  fields.emplace_back("names", names_);
  fields.emplace_back("current", macro_.MacroName());
  manager_ = form_.OpenDialog("macros", std::move(fields), [this](const TWidgetAnswer&) {
    manager_ = 0;
    return true;
  });
}

void TMacroTool::PushList(const std::string& error) {
  json::object o;
  o["t"] = "macro";
  o["op"] = "list";
  json::array names;
  for (const std::string& n : names_) names.emplace_back(n);
  o["names"] = std::move(names);
  o["current"] = macro_.MacroName();
  o["macroList"] = ListDocument();
  if (!error.empty()) o["error"] = error;
  form_.Push(json::serialize(o));
}

void TMacroTool::Message(std::string_view, std::string_view text) {
  if (ended_ || text.size() > kMaxMessage) return;
  std::error_code ec;
  json::value v = json::parse(text, ec);
  if (ec || !v.is_object()) return;
  const json::object& o = v.as_object();
  const std::string op = Text(o, "op");
  Bind();
  TZebMacroEditor editor(macro_);
  std::string error;
  if (op == "rename") {
    try {
      editor.Rename(Text(o, "from"), Text(o, "to"));
    } catch (const std::exception& e) {
      error = e.what();
    }
  } else if (op == "delete") {
    editor.Delete(Text(o, "name"));  // a failure is silent
  } else if (op != "list") {
    return;
  }
  RefreshList();
  PushList(error);
}

bool TMacroTool::Call(std::string_view member, const std::vector<TWidgetScalar>& args,
                      const TToolReply& reply) {
  if (ended_) return false;
  auto ok = [&] { reply(true, {}, {}); };
  auto fail = [&](const std::string& why) { reply(false, why, {}); };
  if (member == "MacroListHtml") {
    Bind();
    reply(true, {}, ListDocument());
    return true;
  }
  if (member == "MacroStartRecording") {
    Bind();
    if (macro_.State() == msRecording) {
      macro_.EndRecording();
      AskName();
    } else {
      macro_.StartRecording();
    }
    ok();
    return true;
  }
  if (member == "MacroStop") {
    if (macro_.State() == msRecording) {
      macro_.EndRecording();
      AskName();
    }
    ok();
    return true;
  }
  if (member == "MacroStartPlaying") {
    Bind();
    try {
      if (!macro_.MacroName().empty()) macro_.Play({});
      ok();
    } catch (const std::exception& e) {
      ShowError(e.what());
      fail(e.what());
    }
    return true;
  }
  if (member == "selectMacro") {
    Bind();
    const std::string* name = args.empty() ? nullptr : std::get_if<std::string>(&args[0]);
    try {
      macro_.SetMacroName(name ? *name : std::string());
      form_.Changed(kPartState);
      ok();
    } catch (const std::exception& e) {
      fail(e.what());
    }
    return true;
  }
  if (member == "ShowMacroEditor") {
    Bind();
    if (!macro_.ZebProfiles()) {
      fail(std::string(TZebMacro::kNoStore));
      return true;
    }
    OpenManager();
    ok();
    return true;
  }
  return false;
}

TMacroTool::TExport TMacroTool::ExportBytes(const std::string& name) {
  TExport out;
  if (ended_) return out;
  Bind();
  try {
    out.bytes = TZebMacroEditor(macro_).Export(name);
    out.ok = true;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

std::string TMacroTool::ImportBytes(const std::string& name, std::span<const uint8_t> bytes) {
  if (ended_) return std::string(TZebMacroEditor::kImportError);
  Bind();
  try {
    TZebMacroEditor(macro_).Import(name, bytes);
  } catch (const std::exception& e) {
    return e.what();
  }
  RefreshList();
  if (manager_) PushList();
  return {};
}

std::unique_ptr<IFormTool> MakeMacroTool(THalvernForm& form) {
  return std::make_unique<TMacroTool>(form);
}

}  // namespace zeb
