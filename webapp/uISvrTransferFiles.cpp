// The file-transfer actions of the emulator widget: the upload of the
// browser file to send into its transfer slot, piece by piece, and the
// download of a received file. Both find the browser session's connection
// record by CnxId and its session form, and the form checks the slot token
// against its own slots on its strand.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "controls/uVxPoolImpl.h"
#include "controls/uVxTransferTool.h"
#include "platform/uZebStrandAsio.h"
#include "uISvrConnections.h"
#include "uISvrUserFiles.h"
#include "uISvrWebApp.h"
#include "webserver/uEwAwait.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"

namespace zeb {

namespace {

// A slot token: 32 lower-case hex digits.
bool IsToken(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<uint64_t> Offset(std::string_view text) {
  uint64_t value = 0;
  if (text.empty() || text.size() > 19) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

TAwait<TTransferTool::TUploadAnswer> UploadHere(std::shared_ptr<THalvernForm> form,
                                                std::string slot, uint64_t offset,
                                                const std::string& body) {
  auto* tool = form->Ended() ? nullptr : form->Tool<TTransferTool>();
  if (!tool) co_return TTransferTool::TUploadAnswer{404, "No such transfer file"};
  co_return tool->Upload(slot, offset, body);
}

TAwait<std::optional<TTransferTool::TDownload>> DownloadHere(std::shared_ptr<THalvernForm> form,
                                                             std::string slot) {
  auto* tool = form->Ended() ? nullptr : form->Tool<TTransferTool>();
  if (!tool) co_return std::nullopt;
  co_return tool->TakeDownload(slot);
}

TAwait<void> Upload(TWebAppModule& module, TWebContext& ctx) {
  if (ctx.request.Method() != "POST") throw EHttpError(405, "Files are uploaded with POST");
  std::string slot(ctx.request.QueryFields().Value("Slot"));
  auto offset = Offset(ctx.request.QueryFields().Value("Offset"));
  if (!IsToken(slot) || !offset) throw EHttpError(400, "Invalid transfer file");
  auto form = UserFileForm(module, ctx);
  const std::string& body = ctx.request.Content();
  if (body.size() > kTransferUploadChunk) throw EHttpError(413, "Piece too large");
  auto answer = co_await OnFormStrand(form, UploadHere(form, slot, *offset, body));
  ctx.response.status = answer.status;
  ctx.response.contentType = "text/plain";
  ctx.response.content = answer.text;
}

TAwait<void> Download(TWebAppModule& module, TWebContext& ctx) {
  std::string slot(ctx.request.QueryFields().Value("Slot"));
  if (!IsToken(slot)) throw EHttpError(400, "Invalid transfer file");
  auto form = UserFileForm(module, ctx);
  auto download = co_await OnFormStrand(form, DownloadHere(form, slot));
  if (!download) throw EHttpError(404, "This file is no longer there.");
  // The slot is this request's alone now; it goes when the answer is made.
  std::string content;
  auto size = static_cast<size_t>(download->file->Size());
  content.resize(size);
  if (download->file->ReadAt(0, reinterpret_cast<uint8_t*>(content.data()), size) != size)
    throw EHttpError(500, download->file->LastError());
  ctx.response.contentType = "application/octet-stream";
  ctx.response.content = std::move(content);
  ctx.response.attachmentName = download->name;
}

}  // namespace

void InstallTransferFiles(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  SetMaxTransferBytes(module->Settings().maxTransferBytes);
  TWebAppModule* m = module.get();
  dispatcher.AddAsyncAction("ftupload", "/ftupload.cgi",
                            [m](TWebContext& ctx, bool&) { return Upload(*m, ctx); });
  dispatcher.AddAsyncAction("ftdownload", "/ftdownload.cgi",
                            [m](TWebContext& ctx, bool&) { return Download(*m, ctx); });
}

}  // namespace zeb
