// TZeb5250: the session for 5250 display terminals over TN5250 (RFC 1205,
// with the NEW-ENVIRON variables of RFC 4777). A telnet session that
// answers the terminal type and the host's NEW-ENVIRON request, owns a 5250
// data stream, turns each screen into the two field lists, and sends AID
// keys and typed input.
//
// Threads: everything runs on the session's strand. The AID and key
// operations, GetRowText and the property writers may be called from
// elsewhere: they run on the strand and the caller waits (outside the I/O
// pool only).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZeb5250Fields.h"
#include "engine/uZeb5250Stream.h"
#include "engine/uZebBasFld.h"
#include "engine/uZebEnviron.h"
#include "engine/uZebPasswordSubst.h"
#include "engine/uZebTelnet.h"

namespace zeb {

enum TZeb5250TerminalType : uint8_t {
  tt5211m2,
  tt3179m2,
  tt3477mFC,
  tt3180m2,
  tt3477mFG,
  tt3196mA1,
  tt5292m2,
  tt5291m1,
  tt5251m11,
};

class TZeb5250 : public TZebTelnet {
 public:
  explicit TZeb5250(TZebStrand strand = {});
  ~TZeb5250() override;

  TZeb5250stream* GetStream() const { return static_cast<TZeb5250stream*>(Stream()); }

  TZeb5250TerminalType TerminalType() const { return terminalType_; }
  // Ignored while connected; otherwise sets the size and makes a new stream.
  void SetTerminalType(TZeb5250TerminalType value);
  // One of the nine names, any case; else raises "Invalid terminal type.".
  void SetTerminalTypeName(std::string_view name);
  static std::string_view TerminalTypeName(TZeb5250TerminalType type);

  // The user named in NEW-ENVIRON (trimmed, upper case).
  const std::string& UserId() const { return userId_; }
  void SetUserId(std::string value);
  // Kept for automatic sign-on: sent as RFC 4777's substitute for the
  // host's seed, as it is only inside TLS, and never logged. Case is kept.
  void SetPassword(std::string value);
  bool HasPassword() const { return !password_.empty(); }
  // Trimmed and upper-cased; empty, or 1 to 10 of A-Z 0-9 # $ @ _.
  // Anything else raises "Invalid device name".
  const std::string& DeviceName() const { return deviceName_; }
  void SetDeviceName(std::string value);
  // The host's IBMRSEED: 16 upper-case hexadecimal digits and 4 blanks;
  // empty while not connected.
  const std::string& RandomSeed() const { return randomSeed_; }

  // Drop protected fields without text from Fields.
  bool ExcludeEmptyFields = false;

  // The character plane as of the last field rebuild.
  const std::vector<uint8_t>& ScreenSnapshot() const { return snapshot_; }

  // --- TZebComApi ---
  std::string GetRowText(int row) override;
  void SetConnectionString(std::string text) override;
  void BuildFields() override;
  void FireEvent(TSessionEvent kind) override;
  void SetErrorLine(std::string_view text) override;
  void Connect() override;
  void Disconnect() override;

 protected:
  std::string GetTerminalTypeName() override;
  void CreateStream() override;
  void HandleSubnegotiation(const uint8_t* data, size_t count) override;
  void ShowNvtText(const uint8_t* data, size_t count) override;
  const std::vector<TByteRange>* OutboundMasked() const override;
  // True when the link runs inside TLS.
  virtual bool LinkIsTls() const { return !SslInfo().empty(); }
  // Keyed data go into the display before the host's record is read.
  void EndOfRecord() override;

 private:
  void ApplyTerminalType(TZeb5250TerminalType value);
  void ApplyConnectionString(const std::string& text);
  void ApplyErrorLine(std::string_view text);
  TZebAidKeys SessionKeys() const override;
  // True when the key went to the host (the AID, or the telnet command of
  // ATTN and SYSREQ); false when refused (not connected, the keyboard
  // locked) and for RESET, which acts on the terminal only.
  bool DoSendAid(uint8_t index) override;
  void TypeText(std::string_view run) override;
  void AnswerEnviron(const uint8_t* payload, size_t count);
  // USERVAR IBMRSEED (the client's seed) and IBMSUBSPW (the password's
  // substitute) for a host seed; without one, the password itself, and only
  // when the host asks for it on a TLS link.
  void AddSignOn(TEnvironAnswer& answer, const std::optional<TSignOnSeed>& hostSeed,
                 bool asksPassword);
  // Puts the text of every keyed input field into its format table entry
  // and the character plane (MDT on), so that host writes, Save Screen and
  // the next AID find it there.
  void KeepKeyedData();

  TZeb5250TerminalType terminalType_ = tt3179m2;
  std::string userId_;
  std::string password_;
  std::string deviceName_;
  std::string randomSeed_;
  std::vector<uint8_t> snapshot_;
};

}  // namespace zeb
