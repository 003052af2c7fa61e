// Laying out or measuring text loads faces through pango and cairo, which
// keep fonts, fontsets and patterns in caches of their own (some in
// fontconfig's and cairo's memory, where the leak checker does not find the
// references): those are the libraries' own, not leaks of ours. Include
// this in one source of a fuzz target that draws or measures text.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\n";
}
