#include "uVxConnectDlg.h"

namespace zeb {

void TConnectingDialog::SetHostText(std::string name) {
  host_ = std::move(name);
}

TWidgetDialogFields TConnectingDialog::Fields() const {
  return {
      {"title", std::string(kTitle)},
      {"label", Label()},
      {"buttons", std::vector<std::string>{std::string(kButton)}},
      {"results", TWidgetRawJson{"[" + std::to_string(kResultCancel) + "]"}},
      {"modal", true},
  };
}

std::string TConnectingDialog::Message(int64_t id) const {
  return EncodeDialog(id, kKind, Fields());
}

}  // namespace zeb
