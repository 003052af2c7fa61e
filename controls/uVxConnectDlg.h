// The connecting dialog as the widget shows it: the title, the label naming
// the connection and the Cancel button, as a `dialog` message; the widget's
// answer says whether the user cancelled the connect. A plain model: the
// session form opens it when a connect starts, closes it (`dialogClose`)
// when the session connects or fails, and disconnects when it is cancelled.
// Runs on the form's strand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "controls/uVxWidgetProtocol.h"

namespace zeb {

class TConnectingDialog {
 public:
  static constexpr std::string_view kKind = "connecting";
  static constexpr std::string_view kTitle = "Connecting...";
  static constexpr std::string_view kLabelPrefix = "Connecting to ";
  static constexpr std::string_view kButton = "Cancel";
  // The answer of the Cancel button; the form closes the dialog with
  // kResultDone when the connect ends either way.
  static constexpr int kResultDone = 1;
  static constexpr int kResultCancel = 3;

  // Stores the connection's name and sets the label from it.
  void SetHostText(std::string name);
  const std::string& HostText() const { return host_; }
  std::string Label() const { return std::string(kLabelPrefix) + host_; }

  // The fields of the `dialog` message: title, label and the button (text
  // and result).
  TWidgetDialogFields Fields() const;
  // The whole message for dialog id.
  std::string Message(int64_t id) const;
  // True when the widget's answer cancels the connect.
  static bool Cancels(const TWidgetAnswer& answer) { return answer.result == kResultCancel; }

 private:
  std::string host_;
};

}  // namespace zeb
