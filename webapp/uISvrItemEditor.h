// What each item editor page (screen styles, keyboard maps, printer
// layouts) adds to the shared show-and-store routine of uISvrEditItems.cpp.
//
// The routine finds the item, runs the page's style sheet and stores the
// item; an editor kind gives it the editor's state for the page (a JSON
// value the sheet's <#EditorState> tag becomes, inside a
// <script type="application/json" id="EditorState"> block) and turns a
// store request's own form fields back into the item's XML.
//
// Runs on the browser session's strand.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "config/uZebXmlNode.h"
#include "webserver/uEwAwait.h"

namespace zeb {

class TWebAppModule;
class TWebDispatcher;
struct TWebContext;

// A posted item the user must fix first: the message is shown in the page
// and nothing is stored.
class EItemRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TItemEditorHooks {
  // The editor's state as JSON text (escaped by JsonForScript or built with
  // boost::json and serialised through it), from the item shown: a null
  // node for a page without an item, the template layout for a new printer
  // layout.
  std::function<std::string(TWebAppModule&, TWebContext&, const TXmlNode& item)> editorState;
  // The XML text of one item element (ScreenLayout, KeyboardMap,
  // PrinterLayout) built from the request's form fields. The routine then
  // reads it as the posted item and sets Id, Name, Owner, Url (and Kind)
  // itself. Throws EItemRefused for input the user must correct.
  std::function<TAwait<std::string>(TWebAppModule&, TWebContext&)> postedItem;
};

TItemEditorHooks ScreenStylesHooks();   // webapp/uISvrEditScrs.cpp
TItemEditorHooks KeyboardMapHooks();    // webapp/uISvrEditKeyb.cpp
TItemEditorHooks PrinterLayoutHooks();  // webapp/uISvrEditPrnt.cpp

// The printer layout editor's state for a page (a PrinterLayout node, or a
// null one): also the printer setup page's beside a preview. isNew: the
// form of a new layout, completed by NewLayoutForm.
std::string PrinterLayoutEditorState(TWebAppModule& module, const TXmlNode& layout,
                                     bool isNew = false);

// The actions each editor page calls besides the page itself
// (/scrpreview.cgi, /prnmetrics.cgi); installed by InstallEditItems.
void InstallScreenStylesActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
void InstallPrinterLayoutActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);

}  // namespace zeb
