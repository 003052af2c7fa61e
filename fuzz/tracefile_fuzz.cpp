// Fuzzes the reader of session trace files: the data is a ".hst" file read
// with pread through a descriptor of its own, each record decoded (a field
// list taken apart, the JSON the viewers get built). A decoded record must
// write and read back to the same values.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/uZebTrace.h"
#include "engine/uZebValueStream.h"

namespace {

using namespace zeb;

bool Same(const TTraceRecord& a, const TTraceRecord& b) {
  return a.stamp == b.stamp && a.format == b.format && a.name == b.name && a.thread == b.thread &&
         a.kind == b.kind && a.type == b.type && a.text == b.text && a.data == b.data;
}

void Check(const std::vector<uint8_t>& body) {
  TTraceRecord rec;
  try {
    rec = DecodeTraceBody(body);
  } catch (const EReadError&) {
    return;
  }
  (void)TraceRecordJson(rec);
  if (rec.type == kTraceBytes) {
    try {
      (void)DecodeTraceFields(rec.data);
    } catch (const EReadError&) {
    }
  }
  // Thread ids are written from 32 bits; others cannot be written again.
  if (rec.thread < 0 || rec.thread > 0xFFFFFFFFll) return;
  std::vector<uint8_t> again;
  if (rec.type == kTraceText)
    BuildTraceBody(again, rec.stamp, rec.name, static_cast<uint32_t>(rec.thread), rec.kind,
                   rec.text);
  else
    BuildTraceBody(again, rec.stamp, rec.name, static_cast<uint32_t>(rec.thread), rec.kind,
                   rec.data);
  TTraceRecord back = DecodeTraceBody(again);
  // The format number is always written as 5.
  back.format = rec.format;
  if (!Same(back, rec)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = ::memfd_create("hst", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  TTraceFileReader reader(::dup(fd));
  std::vector<uint8_t> body;
  size_t count = 0;
  // Half the file as the published size of a live trace, then the rest.
  const int64_t half = static_cast<int64_t>(size / 2);
  while (reader.Next(body, half)) {
    if (reader.Position() > static_cast<uint64_t>(half)) std::abort();
    Check(body);
    ++count;
  }
  while (reader.Next(body)) {
    Check(body);
    ++count;
  }
  if (reader.Position() > size) std::abort();
  return 0;
}
