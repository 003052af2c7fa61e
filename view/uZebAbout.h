// The product's version text and the about text built from it. Nothing shows
// an about box on the server; these texts are what a page may show instead.
//
// Threads: plain functions of their arguments, callable anywhere.
#pragma once

#include <string>

namespace zeb {

// "Unknown": the version of a build that was given none.
inline constexpr const char* kUnknownVersion = "Unknown";

// major "." minor, then "." release when release is not 0, then " Build "
// build when build is not 0: 2.0.0.0 gives "2.0", 2.1.3.45 "2.1.3 Build 45",
// 2.0.0.7 "2.0 Build 7". Negative parts count as 0.
std::string VersionText(int major, int minor, int release, int build);

// The version of this build (the project version the build was configured
// with), or kUnknownVersion when the build defines none.
std::string ProductVersionText();

// Three lines separated by CR LF: "NimbEm V " and the version, then the
// product's description and its copyright line.
std::string AboutText(const std::string& version);

}  // namespace zeb
