// One store request's change to one working document of the configuration
// store, all or nothing: the document's items are remembered before the
// change, and put back in place when the save fails, when another session
// changed the file first (the group is then read again from disk), or when
// the request ends without committing (an exception on the way).
//
// New items are built and checked in a scratch document first; only then
// is the old one removed and the new one appended, so a refused request
// never touches the working document.
//
// Used on the browser session's strand, like the store.
#pragma once

#include <string>
#include <vector>

#include "uZebXmlNode.h"

namespace zeb {

class TZebConfig;

class TConfigEdit {
 public:
  // root: the working document's root (a group's, or the Globals).
  TConfigEdit(TZebConfig& store, TXmlNode root);
  // Puts the document back unless Commit saved it.
  ~TConfigEdit();
  TConfigEdit(const TConfigEdit&) = delete;
  TConfigEdit& operator=(const TConfigEdit&) = delete;

  // Unlinks item (a child of root); it comes back on rollback.
  void Remove(const TXmlNode& item);
  // Appends a deep copy of built (an element of any document) to root; the
  // copy goes away on rollback. Returns the copy.
  TXmlNode Append(const TXmlNode& built);
  // Keeps a deep copy of element (a descendant of root changed in place,
  // such as the Globals' ConnPrefs), put back on rollback.
  void Protect(const TXmlNode& element);

  enum class TResult { Saved, Failed, Conflict };
  // Saves root. Failed: the document is put back and error holds the
  // store's text. Conflict: the document is put back, the group is read
  // again from disk, and error holds the store's text.
  TResult Commit(std::string& error);

 private:
  void Rollback();
  // Hands the items Remove unlinked to the document for good.
  void Finish();

  TZebConfig& store_;
  TXmlNode root_;
  std::vector<TXmlNode> children_;                        // root's child list before
  std::vector<std::pair<TXmlNode, TXmlNode>> protected_;  // element, its copy
  std::vector<TXmlNode> removed_;                         // unlinked by Remove
  bool done_ = false;
};

}  // namespace zeb
