// The macro tool of a session form: the form's TZebMacro bound to the
// active session and to the user's macro store ("Macros.zpf", key "Macros",
// one section per connection name), the page's macro members, the save
// prompt, the password and error dialogs, and the macro manager dialog with
// its list, rename and delete over the widget channel. Export and import of
// macro files come through the web actions to ExportBytes and ImportBytes.
//
// Threads: everything runs on the form's strand, the store's small local
// file included (as the form's other profile data).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "controls/uVxFormTool.h"
#include "view/uZebMacro.h"

namespace zeb {

class TZebProfiles;

// The user's macro store, or null when the data folder cannot hold it.
std::shared_ptr<TZebProfiles> OpenMacroStore();

class TMacroTool final : public IFormTool {
 public:
  explicit TMacroTool(THalvernForm& form);
  ~TMacroTool() override;

  std::vector<std::string_view> MessageTypes() const override { return {"macro"}; }
  void BeforeConnect(TZebTelnet& session) override;
  void Disconnected() override;
  void Attached() override;
  void Message(std::string_view type, std::string_view json) override;
  bool Call(std::string_view member, const std::vector<TWidgetScalar>& args,
            const TToolReply& reply) override;
  void FillState(TWidgetState& state) const override;
  void End() override;

  TZebMacro& Macro() { return macro_; }

  // The stored macro's bytes; the error text when there are none.
  struct TExport {
    bool ok = false;
    std::string error;
    std::vector<uint8_t> bytes;
  };
  TExport ExportBytes(const std::string& name);
  // Stores a macro file under name; the error text when refused ("" on success).
  std::string ImportBytes(const std::string& name, std::span<const uint8_t> bytes);

 private:
  // Binds the store section of the active session's connection name.
  void Bind();
  void AskName();
  void ShowError(const std::string& text);
  void OpenManager();
  void PushList(const std::string& error = {});
  void RefreshList();
  std::string ListDocument() const;

  THalvernForm& form_;
  std::shared_ptr<TZebProfiles> store_;
  TZebMacro macro_;
  std::vector<std::string> names_;  // the stored macros, as last listed
  int64_t manager_ = 0;             // the open manager dialog
  bool asking_ = false;             // the save prompt is open
  bool ended_ = false;
};

}  // namespace zeb
