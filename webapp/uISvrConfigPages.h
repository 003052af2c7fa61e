// What the configuration pages share: their installation, and the answers
// of a request that changes the store (always a page for the hidden frame
// the form was posted into: a message, a navigation of "mainscreen", or
// both).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/uZebConfigEdit.h"

namespace zeb {

class TFileStore;
class TWebAppModule;
class TWebDispatcher;
class TWebResponse;
struct TWebContext;

// The list pages, the connection editor, the item routes, the global
// settings page, index and help, export and import.
void InstallConfigPages(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);

void InstallListPages(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
void InstallEditCnxs(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
void InstallEditItems(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
void InstallCfgGlobals(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
void InstallIndexPages(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);
void InstallItemTransfer(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module);

inline constexpr char kNotChangeable[] =
    "Built-in and shared items cannot be changed. Duplicate it to make your own.";
inline constexpr char kReloaded[] =
    "This list was changed in another window or session and has been reloaded; your change was "
    "not saved.";
inline constexpr char kCannotWrite[] = "Cannot write the file. Probably is a read only profile.";

// One page carrying a message (shown first) and a navigation of
// "mainscreen" to target; either may be empty.
void SendFrameAnswer(const TFileStore& store, TWebResponse& response, std::string_view message,
                     std::string_view target);

// Answers a store request's result and sets handled:
// - Saved: navigates "mainscreen" to target;
// - Failed: kCannotWrite, a line break, "Error Received: " and the error;
// - Conflict: kReloaded, and navigates "mainscreen" to listTarget.
void AnswerStore(const TWebAppModule& module, TWebContext& ctx, TConfigEdit::TResult result,
                 const std::string& error, std::string_view target, std::string_view listTarget,
                 bool& handled);

// One <option> of a select, value and text escaped.
std::string HtmlOption(std::string_view value, std::string_view text, bool selected);
// One option per tag element of root (value its Id, text its Name); the
// first whose Id equals selected (ASCII case ignored) is selected, else the
// first of all.
std::string ItemOptions(const TXmlNode& root, const char* tag, std::string_view selected);

// A posted free-text value the store may keep: at most 255 bytes, valid
// UTF-8, no control characters.
bool PostedTextOk(std::string_view value);

}  // namespace zeb
