// The tools of a session form: macros, file transfer and the session trace.
// Each is made with the form, on its strand, and lives until the form ends.
// A tool hears of the active session before it connects (the place to bind
// to it: a structured-field handler installed later misses the query reply),
// of connects and disconnects, of a new widget holding the form, of the
// widget's messages of the types it claims, and of the page's calls of its
// members. It answers the widget through THalvernForm::Push and dialogs
// through THalvernForm::OpenDialog.
//
// Threads: every member runs on the form's strand.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/uVxWidgetProtocol.h"

namespace zeb {

class THalvernForm;
class TZebTelnet;

// The answer to a page call: ok, the error text when not, the value.
using TToolReply = std::function<void(bool ok, std::string error, TWidgetScalar value)>;

class IFormTool {
 public:
  virtual ~IFormTool() = default;
  // The widget message types this tool takes ("macro", "ft", ...).
  virtual std::vector<std::string_view> MessageTypes() const { return {}; }
  // The active session is about to connect.
  virtual void BeforeConnect(TZebTelnet& /*session*/) {}
  virtual void Connected() {}
  virtual void Disconnected() {}
  // A new widget holds the form: push what it must show.
  virtual void Attached() {}
  // One widget message of a claimed type: the whole JSON object as sent.
  virtual void Message(std::string_view /*type*/, std::string_view /*json*/) {}
  // A page call of a member; false when the member is not this tool's. The
  // reply may come later, from the strand.
  virtual bool Call(std::string_view /*member*/, const std::vector<TWidgetScalar>& /*args*/,
                    const TToolReply& /*reply*/) {
    return false;
  }
  // Adds what the tool shows in the widget's state: its feature flag
  // (macros, transfer) and the texts it owns (the macro list). Called on
  // every state push; the form's kPartState change asks for one.
  virtual void FillState(TWidgetState& /*state*/) const {}
  // The form ends: unbind from the sessions and let every wait go.
  virtual void End() {}
};

// The tools of a new form, in the order they hear of events; tools not
// built leave no entry. Called once on the form's strand by Build.
std::vector<std::unique_ptr<IFormTool>> MakeFormTools(THalvernForm& form);

// One maker per tool (each in its own unit); null when it has nothing to do.
std::unique_ptr<IFormTool> MakeMacroTool(THalvernForm& form);
std::unique_ptr<IFormTool> MakeTransferTool(THalvernForm& form);
std::unique_ptr<IFormTool> MakeTraceTool(THalvernForm& form);

}  // namespace zeb
