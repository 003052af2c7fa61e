// The reply mode that a host sets with Set Reply Mode, and how Read Buffer
// and Read Modified give cells back in it: in field mode a field attribute
// goes out as SF; in extended field mode and character mode as SFE with the
// field attribute and the field's colours, highlighting and character set
// (validation, outlining and transparency are kept but not reported); in
// character mode the characters' own attributes (those SA gave them) of
// the types the host listed go out as SA orders where they change. A
// character of the APL set goes out after GE in every mode, also when a
// character set attribute put it in that set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/uZeb3270Codes.h"
#include "engine/uZeb3270display.h"
#include "engine/uZebTables.h"

namespace zeb {

struct TReplyMode {
  uint8_t mode = qreply::kFieldMode;
  // Character mode: the attribute types the host wants as SA orders.
  std::vector<uint8_t> types;

  // Reads the mode from a Set Reply Mode structured field (from its length
  // bytes on); false when it is too short, names another partition or an
  // unknown mode (the mode then stays).
  bool Set(const uint8_t* sf, size_t len);
};

// Puts the cells of one Read Buffer or Read Modified answer into out.
class TReplyCells {
 public:
  TReplyCells(const TZeb3270display& d, const TReplyMode& mode, const TCodeTable& ansiToEbcdic,
              std::vector<uint8_t>& out)
      : d_(d), mode_(mode), toEbcdic_(ansiToEbcdic), out_(out) {}

  // The field attribute at cell: SF, or SFE with its extended attributes.
  // The characters after it belong to its field.
  void FieldAttribute(int cell);
  // The character at cell with the orders it needs before it; returns the
  // offset in out of the character's byte.
  size_t Character(int cell);

 private:
  bool Listed(uint8_t type) const;
  // Character mode: the value of a type that the SA orders sent so far set.
  uint8_t& ValueOfSent(uint8_t type);

  const TZeb3270display& d_;
  const TReplyMode& mode_;
  const TCodeTable& toEbcdic_;
  std::vector<uint8_t>& out_;
  // Character mode: the attribute values the SA orders sent so far set.
  TXaValues sent_;
};

}  // namespace zeb
