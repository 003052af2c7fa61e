// Drives the profile store from the command line, for the Python checks of
// the files it writes. The file name is resolved as the store does it
// (a bare name lives in $XDG_DATA_HOME/zebsrv/profiles/).
//
//   profiles_tool save FILE SECTION NAME DATAFILE
//   profiles_tool current FILE SECTION NAME
//   profiles_tool load FILE SECTION NAME          (data to stdout)
//   profiles_tool saveloop FILE SECTION NAME SIZE (saves forever; prints each
//                                                  finished round's number)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/uZebProfiles.h"

namespace {

// The data of round n: its number as 8 decimal digits, repeated to size bytes.
std::vector<uint8_t> RoundData(unsigned long n, size_t size) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08lu", n);
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(digits[i % 8]);
  return data;
}

int Run(int argc, char** argv) {
  if (argc < 5) return 2;
  std::string command = argv[1];
  zeb::TZebProfiles store;
  store.SetFileName(argv[2]);
  const char* section = argv[3];
  const char* name = argv[4];
  if (command == "save" && argc == 6) {
    std::ifstream in(argv[5], std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    store.SaveProfile(section, name, data);
  } else if (command == "current" && argc == 5) {
    store.SetCurrentProfile(section, name);
  } else if (command == "load" && argc == 5) {
    std::vector<uint8_t> data = store.LoadProfile(section, name);
    std::fwrite(data.data(), 1, data.size(), stdout);
  } else if (command == "saveloop" && argc == 6) {
    size_t size = std::strtoul(argv[5], nullptr, 10);
    for (unsigned long n = 1;; ++n) {
      store.SaveProfile(section, name, RoundData(n, size));
      std::printf("%lu\n", n);
      std::fflush(stdout);
    }
  } else {
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
