// The keyboard map editor's part of the item editor page: the map shown
// (its state for the page script) and the map a store request posts (the
// field "KeyMap", the state as JSON) turned into a KeyboardMap element.
// Each request builds its own TKeyboardMap: two editor pages never share a
// map.
#include <string>

#include "controls/uVxKeyboardMap.h"
#include "platform/uZebAscii.h"
#include "uISvrFrameNav.h"
#include "uISvrItemEditor.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwWebRequest.h"

namespace zeb {

namespace {

std::string EditorState(TWebAppModule&, TWebContext& ctx, const TXmlNode& item) {
  TKeyboardMap map;
  // A page without an item shows an empty map of the kind asked for.
  if (item)
    map.Load(item);
  else
    map.LoadEmpty(GetRequestParam(ctx.request, "Kind", false));
  const bool view = EqualsNoCase(GetRequestParam(ctx.request, "rqType", false), "View");
  return map.State(view);
}

TAwait<std::string> PostedItem(TWebAppModule&, TWebContext& ctx) {
  const TFormFields& fields = ctx.request.ContentFields();
  if (!fields.Has("KeyMap")) throw EItemRefused("The keyboard map was not sent.");
  TKeyboardMap map;
  try {
    map.ReadState(fields.Value("KeyMap"));
  } catch (const EKeyMapRefused& refused) {
    throw EItemRefused(refused.what());
  }
  // The routine stores the posted "Kind"; a map of the other kind would be
  // stored under the wrong one.
  const std::string_view kind = fields.Value("Kind");
  if (!kind.empty() && !EqualsNoCase(kind, map.Is3270() ? "TN3270" : "TN5250"))
    throw EItemRefused("The keyboard kind does not match the keyboard map.");
  co_return map.BuildMap();
}

}  // namespace

TItemEditorHooks KeyboardMapHooks() {
  return {EditorState, PostedItem};
}

}  // namespace zeb
