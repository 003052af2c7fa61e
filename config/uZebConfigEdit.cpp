// One store request's change to one working document, put back unless
// saved.
//
// Nodes unlinked here are not freed: Remove keeps them for the rollback, and
// whatever leaves the document for good is retired to it (freed with it),
// as handles to it may still be around.
#include "uZebConfigEdit.h"

#include <algorithm>

#include "platform/uZebAscii.h"
#include "uZebConfig.h"

namespace zeb {

namespace {

// Links node as the last child of parent, never merging text nodes (a
// merge would free a node the snapshot still names).
void LinkLast(xmlNodePtr parent, xmlNodePtr node) {
  node->parent = parent;
  node->next = nullptr;
  node->prev = parent->last;
  if (parent->last)
    parent->last->next = node;
  else
    parent->children = node;
  parent->last = node;
}

bool Contains(const std::vector<TXmlNode>& nodes, xmlNodePtr node) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [node](const TXmlNode& n) { return n.Raw() == node; });
}

// Puts the attributes and children of copy into element, which keeps its
// identity. The element's current children are retired.
void RestoreContent(const TXmlNode& element, const TXmlNode& copy) {
  xmlNodePtr e = element.Raw();
  while (e->properties) xmlRemoveProp(e->properties);
  while (xmlNodePtr child = e->children) {
    xmlUnlinkNode(child);
    element.Doc()->Retire(child);
  }
  for (auto& [name, value] : copy.Attributes()) element.SetAttribute(name.c_str(), value);
  for (xmlNodePtr child = copy.Raw()->children; child; child = child->next) {
    xmlNodePtr fresh = xmlDocCopyNode(child, e->doc, 1);
    if (!fresh) throw std::bad_alloc();
    LinkLast(e, fresh);
  }
}

}  // namespace

TConfigEdit::TConfigEdit(TZebConfig& store, TXmlNode root) : store_(store), root_(std::move(root)) {
  if (!root_) return;
  for (xmlNodePtr n = root_.Raw()->children; n; n = n->next) children_.emplace_back(root_.Doc(), n);
}

TConfigEdit::~TConfigEdit() {
  try {
    if (!done_)
      Rollback();
    else
      Finish();
  } catch (...) {
    // Only a failed allocation of a restored copy; nothing better to do.
  }
}

void TConfigEdit::Remove(const TXmlNode& item) {
  if (!item || !root_ || item.Raw()->parent != root_.Raw()) return;
  xmlUnlinkNode(item.Raw());
  removed_.push_back(item);
}

TXmlNode TConfigEdit::Append(const TXmlNode& built) {
  if (!built || !root_) return {};
  xmlNodePtr copy = xmlDocCopyNode(built.Raw(), root_.Raw()->doc, 1);
  if (!copy) throw std::bad_alloc();
  LinkLast(root_.Raw(), copy);
  return TXmlNode(root_.Doc(), copy);
}

void TConfigEdit::Protect(const TXmlNode& element) {
  if (!element) return;
  for (auto& entry : protected_)
    if (entry.first == element) return;
  protected_.emplace_back(element, TXmlNode::RootOf(element.CopyToNewDocument()));
}

TConfigEdit::TResult TConfigEdit::Commit(std::string& error) {
  error = store_.Save(root_);
  if (error.empty()) {
    done_ = true;
    Finish();
    return TResult::Saved;
  }
  Rollback();
  done_ = true;
  if (error == kSaveConflict) {
    store_.ReloadGroup(root_.Name());
    return TResult::Conflict;
  }
  return TResult::Failed;
}

void TConfigEdit::Finish() {
  for (const TXmlNode& item : removed_)
    if (item.IsDetached()) root_.Doc()->Retire(item.Raw());
  removed_.clear();
  protected_.clear();
}

void TConfigEdit::Rollback() {
  done_ = true;
  if (!root_) return;
  xmlNodePtr root = root_.Raw();
  // What goes back: the snapshot's nodes still in place or unlinked by
  // Remove. A node someone else detached (the Response Save deletes) is
  // already the document's to free and stays out.
  std::vector<xmlNodePtr> back;
  for (const TXmlNode& n : children_)
    if (n.Raw()->parent == root || (n.IsDetached() && Contains(removed_, n.Raw())))
      back.push_back(n.Raw());
  auto goesBack = [&](xmlNodePtr n) {
    return std::find(back.begin(), back.end(), n) != back.end();
  };
  while (xmlNodePtr n = root->children) {
    xmlUnlinkNode(n);
    if (!goesBack(n)) root_.Doc()->Retire(n);
  }
  for (const TXmlNode& item : removed_)
    if (!goesBack(item.Raw()) && item.IsDetached()) root_.Doc()->Retire(item.Raw());
  removed_.clear();
  for (xmlNodePtr n : back) LinkLast(root, n);
  // Elements changed in place get their content back.
  for (auto& [element, copy] : protected_) RestoreContent(element, copy);
  protected_.clear();
}

}  // namespace zeb
