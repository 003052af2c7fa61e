// The 3270 terminal's account of itself: the query reply that a host's Read
// Partition asks for (Query, and Query List by its request type), built for
// the session's model, code page and file transfer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zeb {

// What the query reply describes.
struct TQueryTerminal {
  // The model's size (the alternate size); the default size is 24 x 80.
  int rows = 24, columns = 80;
  // The CGCSGID of the base character set: character set and code page.
  uint16_t charSet = 697, codePage = 37;
  // The file transfer's inbound and outbound limit; 0 when no transfer can
  // run (the reply then offers no DDM).
  uint16_t transferLimit = 0;
};

// The base set's CGCSGID for a code page as the session names it ("CP037",
// "CP1141", "Germany [CP273]"); code pages without one answer as CP037.
void BaseCgcsgid(std::string_view codePage, uint16_t& charSet, uint16_t& codePageId);

// The inbound record (AID 0x88 and the query replies) that answers the Read
// Partition structured field rp (from its length bytes on; its partition
// and type already checked): Query and Query List with the request type
// "equivalent and list" or "all" answer every reply; "list" answers the
// replies the list names that this terminal has (the Null reply when none).
std::vector<uint8_t> BuildQueryReply(const TQueryTerminal& t, std::span<const uint8_t> rp);

}  // namespace zeb
