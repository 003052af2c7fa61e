// zebsrv: the per-user terminal emulation server.
#include <cstdio>

int main() {
  std::fprintf(stderr, "zebsrv: the web server is not built yet; only the host session engine and its tests exist.\n");
  return 1;
}
