// The file-transfer tool of a session form: the form's TZebIndFile, the
// settings and progress dialogs in the widget, the transfer queue, and the
// slots that stand for the user's files on the server.
//
// A browser file reaches the server only by upload into a slot and leaves
// it only by download from one. A slot is an unnamed temporary file in the
// 0700 folder RuntimeHome()/ft, known to the page by a random token that the
// form checks against its own slots; no token or name ever reaches a path.
// A slot goes after its download, at the next transfer, when the form ends,
// or 15 minutes after its transfer ended.
//
// Threads: the tool runs on the form's strand, and so do Upload and
// TakeDownload (the web actions come there). A TTransferSlot may be read on
// any thread by one user at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "controls/uVxFormTool.h"
#include "view/uZebIndfile.h"

namespace zeb {

// The most bytes one transfer may move ([Server] MaxTransferBytes of
// zebsrv.ini, read at start); 1 GiB unless set.
inline constexpr uint64_t kDefaultMaxTransferBytes = uint64_t{1} << 30;
void SetMaxTransferBytes(uint64_t bytes);
uint64_t MaxTransferBytes();

// Pieces the page uploads a file in.
inline constexpr uint64_t kTransferUploadChunk = uint64_t{1} << 20;

// The server's copy of one browser file: an unnamed temporary file that
// grows as it is written, up to a limit.
class TTransferSlot final : public ITransferFile {
 public:
  // A new empty slot in folder (made 0700 when missing; refused when it is
  // not a folder of this user closed to others). Throws std::runtime_error.
  static std::shared_ptr<TTransferSlot> Create(uint64_t limit);
  static std::shared_ptr<TTransferSlot> CreateIn(const std::string& folder, uint64_t limit);
  ~TTransferSlot() override;
  TTransferSlot(const TTransferSlot&) = delete;
  TTransferSlot& operator=(const TTransferSlot&) = delete;

  int64_t Size() override { return static_cast<int64_t>(size_); }
  size_t ReadAt(uint64_t offset, uint8_t* p, size_t n) override;
  // Refuses writes past the limit.
  bool WriteAt(uint64_t offset, const uint8_t* p, size_t n) override;
  std::string LastError() override { return error_; }
  uint64_t Limit() const { return limit_; }

 private:
  TTransferSlot(int fd, uint64_t limit) : fd_(fd), limit_(limit) {}
  int fd_ = -1;
  uint64_t limit_ = 0;
  uint64_t size_ = 0;
  std::string error_ = "I/O error";
};

// What the web actions ask of the tool of a form.
class TTransferTool : public IFormTool {
 public:
  struct TUploadAnswer {
    int status = 200;
    std::string text;
  };
  // One uploaded piece of the file of the open settings dialog.
  virtual TUploadAnswer Upload(std::string_view slot, uint64_t offset, std::string_view bytes) = 0;

  struct TDownload {
    std::shared_ptr<TTransferSlot> file;
    std::string name;  // UTF-8: the base name offered
  };
  // The file of a received (or partly received) transfer; the slot leaves
  // the form with it. Nothing for any other token.
  virtual std::optional<TDownload> TakeDownload(std::string_view slot) = 0;

  virtual TZebIndFile& Transfer() = 0;
};

}  // namespace zeb
