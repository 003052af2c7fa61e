// TZeb3270E: the session for 3270 display terminals. A telnet session that
// negotiates TN3270E (or basic TN3270), owns a 3270 data stream, turns the
// screen into the two field lists, and sends AIDs and typed keys.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZeb3270Fields.h"
#include "engine/uZeb3270stream.h"
#include "engine/uZebBasFld.h"
#include "engine/uZebTelnet.h"

namespace zeb {

enum TZeb3270TerminalType : uint8_t {
  tt3278m2,
  tt3278m2E,
  tt3278m3,
  tt3278m3E,
  tt3278m4,
  tt3278m4E,
  tt3278m5,
  tt3278m5E,
};

// TN3270E function codes (RFC 2355, and contention resolution of its
// functional extensions) as bits of a set: bit n for code n.
namespace tnfn {
inline constexpr uint8_t kBindImage = 1 << 0, kDataStreamCtl = 1 << 1, kResponses = 1 << 2,
                         kScsCtlCodes = 1 << 3, kSysreq = 1 << 4, kContentionResolution = 1 << 5;
}  // namespace tnfn

class TZeb3270E : public TZebTelnet {
 public:
  explicit TZeb3270E(TZebStrand strand = {});
  ~TZeb3270E() override;

  TZeb3270stream* GetStream() const { return static_cast<TZeb3270stream*>(Stream()); }

  TZeb3270TerminalType TerminalType() const { return terminalType_; }
  // Ignored while connected; otherwise sets the size and makes a new stream.
  void SetTerminalType(TZeb3270TerminalType value);
  // One of the eight names, any case; else raises "Invalid terminal type.".
  void SetTerminalTypeName(std::string_view name);
  static std::string_view TerminalTypeName(TZeb3270TerminalType type);
  // The model's size.
  static int TerminalTypeRows(TZeb3270TerminalType type);
  static int TerminalTypeColumns(TZeb3270TerminalType type);
  // The model that holds a screen of which a host wrote cell `address` in
  // a buffer `columns` wide: the smallest model of that width with the rows
  // the address needs, else the smallest with cells enough; the extended
  // form when `extended`. Nothing when no model holds it.
  static std::optional<TZeb3270TerminalType> FittingTerminalType(int address, int columns,
                                                                 bool extended);
  // The -E form of the model (extended data stream).
  static bool IsExtendedType(TZeb3270TerminalType type) { return type % 2 == 1; }

  // The assigned name while connected, the asked-for name otherwise.
  std::string GetDeviceName() const;
  // Raises "Invalid input value" for bytes outside 0x21..0x7E.
  void SetDeviceName(std::string name);
  const std::string& AssignedDeviceName() const { return assignedDeviceName_; }

  // Functions asked for (owner's choice) and agreed on this connection.
  // With kContentionResolution agreed, the host's BID is answered and its
  // SEND-DATA and KEYBOARD-RESTORE flags count.
  uint8_t RequestedFunctions =
      tnfn::kBindImage | tnfn::kResponses | tnfn::kScsCtlCodes | tnfn::kSysreq;
  uint8_t AgreedFunctions() const { return agreedFunctions_; }

  // The character plane as of the last field rebuild.
  const std::vector<uint8_t>& ScreenSnapshot() const { return snapshot_; }

  // --- TZebComApi ---
  std::string GetRowText(int row) override;
  void SetConnectionString(std::string text) override;
  TSessionState GetSessionState() const override;
  void BuildFields() override;
  void FireEvent(TSessionEvent kind) override;
  void Connect() override;
  void Disconnect() override;
  void SetTransferBufferSize(int value) override;
  void SetStructuredFieldHandler(TStructuredFieldHandler handler) override;
  // The code page also names the base character set in the query reply.
  void SetCodePage(std::string value) override;

 protected:
  std::string GetTerminalTypeName() override;
  void CreateStream() override;
  void HandleSubnegotiation(const uint8_t* data, size_t count) override;
  void SetTn3270eMode(bool on) override;
  // NVT text goes to the stream's line terminal, as it comes.
  void ShowNvtText(const uint8_t* data, size_t count) override;
  bool ShowsNvtTextAsItComes() const override { return true; }
  const std::vector<TByteRange>* OutboundMasked() const override;
  // Keyed data go into the screen buffer before the host's record is read.
  void EndOfRecord() override;

 private:
  // Puts the text of every keyed input field into the buffer with its MDT
  // on, so that a host write that leaves the field alone keeps it and a
  // read or the next AID finds it there.
  void KeepKeyedData();
  // True when the key went to the host (the AID, or the telnet command of
  // ATTN and SYSREQ); false when refused (not connected, the keyboard
  // locked) and for RESET, which acts on the terminal only.
  TZebAidKeys SessionKeys() const override;
  bool DoSendAid(uint8_t index) override;
  void TypeText(std::string_view run) override;
  void SendDeviceTypeRequest(bool withConnect);
  // FUNCTIONS IS or REQUEST with the codes of a set, in ascending order.
  void SendFunctions(uint8_t command, uint8_t functions);
  // A new function negotiation: nothing agreed, records discarded until the
  // functions settle, outbound records numbered from 0 again.
  void RestartFunctions();
  void AgreeFunctions(uint8_t functions);

  TZeb3270TerminalType terminalType_ = tt3278m2E;
  std::string deviceName_;
  std::string assignedDeviceName_;
  uint8_t agreedFunctions_ = 0;
  // The set of the last FUNCTIONS REQUEST sent, and how many were sent in
  // this negotiation.
  uint8_t askedFunctions_ = 0;
  int functionRequests_ = 0;
  std::vector<uint8_t> snapshot_;
  // The cursor of the last field rebuild: an input cursor that differs was
  // moved by the operator.
  int16_t builtCursor_ = 0;
};

}  // namespace zeb
