// The screen styles editor's part of the item editor page: the form shown
// for a ScreenLayout (with the font and colour lists), the ScreenLayout a
// store request's form becomes, and /scrpreview.cgi, which paints the
// editor's sample screen with the posted form for the page's canvas.
#include <string>

#include "controls/uVxScreenPreview.h"
#include "controls/uVxScreenStyles.h"
#include "platform/uZebAscii.h"
#include "uISvrItemEditor.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwWebRequest.h"

namespace zeb {

namespace {

std::string EditorState(TWebAppModule&, TWebContext&, const TXmlNode& item) {
  TScreenStyles styles;
  styles.SetLayout(item);
  return ScreenStylesState(styles.Form());
}

TAwait<std::string> PostedItem(TWebAppModule&, TWebContext& ctx) {
  TScreenStyles styles;
  try {
    styles.SetForm(ReadForm(ctx.request.ContentFields()));
  } catch (const EFormRefused& refused) {
    throw EItemRefused(refused.what());
  }
  co_return styles.BuildLayout();
}

void AnswerText(TWebResponse& response, int status, std::string text) {
  response.status = status;
  response.contentType = "text/plain; charset=utf-8";
  response.content = std::move(text);
}

void Preview(TWebContext& ctx) {
  if (!EqualsNoCase(ctx.request.Method(), "POST"))
    return AnswerText(ctx.response, 405, "The preview is asked for with POST.");
  const TFormFields& fields = ctx.request.ContentFields();
  TScreenProps props;
  props.SelectStyle(0);
  TPreviewCanvas canvas;
  try {
    FormToProps(ReadForm(fields), props);
    canvas = TScreenPreview::ReadCanvas(fields);
  } catch (const EFormRefused& refused) {
    return AnswerText(ctx.response, 400, refused.what());
  }
  ctx.response.contentType = "application/json";
  ctx.response.content = TScreenPreview::Answer(props, canvas);
}

}  // namespace

TItemEditorHooks ScreenStylesHooks() {
  return {EditorState, PostedItem};
}

void InstallScreenStylesActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule>) {
  dispatcher.AddAction("scrpreview", "/scrpreview.cgi",
                       [](TWebContext& ctx, bool&) { Preview(ctx); });
}

}  // namespace zeb
