#include "controls/uVxPrintTool.h"

#include <utility>

#include "controls/uVxFormTool.h"
#include "controls/uVxPoolImpl.h"
#include "engine/uZebTelnet.h"
#include "view/uZebEmulator.h"

namespace zeb {

TScreenText ScreenTextOf(TZebScreen& screen) {
  TScreenText out;
  const int32_t rows = screen.Rows(), cols = screen.Columns();
  const int32_t top = screen.Viewport().TopRow() - 1, left = screen.Viewport().LeftCol() - 1;
  out.Cols = cols;
  std::string ansi;
  TCellAttributes a;
  for (int32_t r = top; r < top + rows; ++r) {
    ansi.clear();
    for (int32_t c = left; c < left + cols; ++c) {
      // As the screen draws it: only a field's cells show characters, and
      // a hidden field's never do.
      screen.GetCellAttributes(c, r, a);
      const uint8_t ch = screen.CellChar(c, r);
      ansi += a.Field && !a.Hidden && ch >= 0x20 ? static_cast<char>(ch) : ' ';
    }
    out.Rows.push_back(screen.ToUtf8(ansi));
  }
  return out;
}

TFormScreen FormScreenOf(THalvernForm& form) {
  TFormScreen s;
  s.text = ScreenTextOf(form.Emulator());
  if (TZebTelnet* session = form.ActiveSession()) s.connection = session->GetProfileName();
  return s;
}

namespace {

class TPrintTool final : public IFormTool {
 public:
  explicit TPrintTool(THalvernForm& form) : form_(form) {}

  // The button shows while actPrint is enabled: exactly while connected.
  void FillState(TWidgetState& state) const override {
    state.print = form_.ActionEnabled("actPrint");
  }

  void Disconnected() override {
    // The screen to print is gone with the connection.
    if (dialog_) form_.CloseDialog(std::exchange(dialog_, 0));
  }

  void End() override { dialog_ = 0; }

  bool Call(std::string_view member, const std::vector<TWidgetScalar>&,
            const TToolReply& reply) override {
    if (member != "PrintScreen") return false;
    // A disabled action does nothing; an open print dialog stays the one.
    if (form_.ActionEnabled("actPrint") && !dialog_) Open();
    reply(true, {}, {});
    return true;
  }

 private:
  void Open() {
    const TFormScreen screen = FormScreenOf(form_);
    TWidgetDialogFields fields;
    fields.emplace_back("title", std::string("Print"));
    fields.emplace_back("connection", screen.connection);
    fields.emplace_back("file", ScreenPdfFileName(screen.connection));
    fields.emplace_back("rows", static_cast<int64_t>(screen.text.Rows.size()));
    fields.emplace_back("cols", static_cast<int64_t>(screen.text.Cols));
    dialog_ = form_.OpenDialog("printscreen", std::move(fields), [this](const TWidgetAnswer&) {
      // The page printed (or not) through the print action; the dialog
      // only closes here.
      dialog_ = 0;
      return true;
    });
  }

  THalvernForm& form_;
  int64_t dialog_ = 0;
};

}  // namespace

std::unique_ptr<IFormTool> MakePrintTool(THalvernForm& form) {
  return std::make_unique<TPrintTool>(form);
}

}  // namespace zeb
