// The configuration pages' installation and the answers of a request that
// changes the store.
#include "uISvrConfigPages.h"

#include <vector>

#include "platform/uZebAscii.h"
#include "platform/uZebText.h"
#include "uISvrFrameNav.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwWebRequest.h"

namespace zeb {

void InstallConfigPages(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  InstallListPages(dispatcher, module);
  InstallEditCnxs(dispatcher, module);
  InstallEditItems(dispatcher, module);
  InstallCfgGlobals(dispatcher, module);
  InstallIndexPages(dispatcher, module);
  InstallItemTransfer(dispatcher, module);
}

void SendFrameAnswer(const TFileStore& store, TWebResponse& response, std::string_view message,
                     std::string_view target) {
  SendFrameAnswerPage(store, response, message, target);
}

void AnswerStore(const TWebAppModule& module, TWebContext& ctx, TConfigEdit::TResult result,
                 const std::string& error, std::string_view target, std::string_view listTarget,
                 bool& handled) {
  switch (result) {
    case TConfigEdit::TResult::Saved:
      SendFrameAnswer(module.Store(), ctx.response, {}, target);
      break;
    case TConfigEdit::TResult::Failed:
      // "\n" (two characters) is the frame message's line break.
      SendFrameAnswer(module.Store(), ctx.response,
                      std::string(kCannotWrite) + "\\nError Received: " + error, {});
      break;
    case TConfigEdit::TResult::Conflict:
      SendFrameAnswer(module.Store(), ctx.response, kReloaded, listTarget);
      break;
  }
  handled = true;
}

bool PostedTextOk(std::string_view value) {
  return PlainTextOk(value, 255);
}

std::string HtmlOption(std::string_view value, std::string_view text, bool selected) {
  std::string out = "<option value=\"" + HtmlAttr(value) + "\"";
  if (selected) out += " selected";
  out += ">" + HtmlText(text) + "</option>";
  return out;
}

std::string ItemOptions(const TXmlNode& root, const char* tag, std::string_view selected) {
  std::vector<TXmlNode> items;
  for (TXmlNode item = root ? root.FirstElement() : TXmlNode(); item; item = item.NextElement())
    if (item.NameIs(tag)) items.push_back(item);
  size_t chosen = 0;
  for (size_t i = 0; i < items.size(); ++i)
    if (EqualsNoCase(items[i].AttributeText("Id"), selected)) {
      chosen = i;
      break;
    }
  std::string out;
  for (size_t i = 0; i < items.size(); ++i)
    out += HtmlOption(items[i].AttributeText("Id"), items[i].AttributeText("Name"), i == chosen);
  return out;
}

}  // namespace zeb
