// zebprint: drives one printer session from the command line.
#include <cstdio>

#include "zebprintOutput.h"

int main() {
  std::fputs("zebprint: not built yet\n", stderr);
  return 2;
}
