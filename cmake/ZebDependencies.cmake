# System libraries (Debian 12 packages listed in scripts/debian-packages.txt).
# Each subsystem's CMakeLists.txt links those its files use (Boost.JSON: the
# webserver). Boost.URL, CUPS, cairo and pango are found for the code still to
# come (the emulator control's messages, the printer output) and linked by no
# target yet.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS json url)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(GSF REQUIRED IMPORTED_TARGET libgsf-1)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(LIBXSLT REQUIRED IMPORTED_TARGET libxslt)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pangocairo)
find_package(Cups REQUIRED)
if(ZEB_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(ZEB_BENCH)
  find_package(benchmark REQUIRED)
endif()
