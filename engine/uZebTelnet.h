// TZebTelnet: the telnet transport of every host session. It connects (to
// the host or a telnet gateway, directly or through SOCKS, plain or over
// TLS), negotiates the telnet options, collects the data bytes between
// end-of-record marks and hands each record to the session's data stream,
// rebuilds the field lists and fires the session events, and sends data and
// telnet replies. Everything runs on the session's strand.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/uZebComApi.h"
#include "engine/uZebKeys.h"
#include "engine/uZebStream.h"
#include "engine/uZebTelnetLink.h"
#include "engine/uZebTelnetParser.h"

namespace zeb {

struct TEngineSettings;

class TZebTelnet : public TZebComApi, private ITelnetSink, private ITelnetLinkOwner {
 public:
  explicit TZebTelnet(TZebStrand strand = {});
  ~TZebTelnet() override;

  // --- settings (written by the configuration loader and the session kinds) ---
  int Port = 23;
  std::string LocationName = "TZebTelnet";
  bool Extended = false;
  int XLockDelay = 100;
  // When a block leaves the keyboard free, no record half read and nothing
  // more waiting to be read, the display shows the free keyboard at once
  // (ceSystemUnLocked) instead of after XLockDelay; other status changes
  // still wait for the quiet time.
  bool UnlockWhenDrained = false;
  bool KeepAlive = false;
  bool SSL = false;
  std::string GatewayIP, GatewayPort;
  TProxySettings Proxy;
  std::string SslPin;       // SHA-256 of the host's certificate (SSLPIN=)
  bool SslVerify = true;    // SSLVERIFY=N turns it off, visibly
  std::string TrustCAFile;  // extra trusted CA certificates (zebsrv.ini's TrustCAFile)
  // Telnet.ini (module section): ConnectTimeout, LoopBlocks and LoopWindowMs
  // of the runaway guard. These and TrustCAFile come from ApplySettings.
  int ConnectTimeoutMs = 20000;
  int LoopBlocks = 50;
  int LoopWindowMs = 2000;
  int IdleTickMs = 10000;
  // The clock of the runaway window (tests replace it).
  std::function<std::chrono::steady_clock::time_point()> Now = [] {
    return std::chrono::steady_clock::now();
  };

  // Takes the engine's settings that the program read at start (until then
  // the defaults above stand).
  void ApplySettings(const TEngineSettings& settings);

  // --- state ---
  bool Binary() const { return binary_; }
  bool TN3270EMode() const { return tn3270eMode_; }
  const std::string& SslInfo() const { return sslInfo_; }
  int ReaderCount() const { return readers_->load(); }
  TZebStreamBase* Stream() const { return stream_.get(); }

  // --- sending (on the strand) ---
  // Writes the bytes as they are; throws "Not connected." without a connection.
  int SendRaw(const uint8_t* data, size_t count);
  void SendOptionReply(uint8_t verb, uint8_t option);
  // The bytes and IAC EOR in one write.
  void SendRecord(const uint8_t* data, size_t count);
  void SendNop();
  void SendAbortOutput();
  void SendInterruptProcess();
  // A subnegotiation IAC SB payload IAC SE, every 255 of the payload doubled.
  void SendSubnegotiation(const std::vector<uint8_t>& payload, const char* logTitle);

  // --- TZebComApi ---
  void Connect() override;
  void Disconnect() override;
  bool IsConnected() const override;
  int GetColumns() const override;
  int GetRows() const override;
  std::string GetConversionTable() const override;
  void SetConversionTable(std::string name) override;
  void SetAnsiToEbcdicTable(std::string name) override;
  void SetEbcdicToAnsiTable(std::string name) override;
  void SetCodePage(std::string value) override;
  void SetShowNulls(uint8_t value) override;
  TSessionState GetSessionState() const override;
  void FireEvent(TSessionEvent kind) override;

  // --- translation tables ---
  // Exchanges the EBCDIC codes of the ANSI characters a and b in the
  // stream's ANSI-to-EBCDIC table and keeps the EBCDIC-to-ANSI table its
  // inverse for those codes: with ea and eb the old codes of a and b,
  // EbcdicToAnsi[ea] = b, EbcdicToAnsi[eb] = a, AnsiToEbcdic[b] = ea and
  // AnsiToEbcdic[a] = eb. Without a stream nothing changes.
  void SwapTableChars(uint8_t a, uint8_t b);
  // The EBCDIC-to-ANSI table in use as the bytes of a table file, for a
  // download: filter index 2 gives the 256 table bytes, any other the ini
  // text a TBL= file is read from (section "Ebcdic-To-Ascii"). Without a
  // stream, the table of the session's code page.
  std::string SaveEbcdicTable(int filterIndex = 1) const;

  // Process-wide log level and folder.
  static int GetLogLevel();
  static void SetLogLevel(int level);

  // Parses a received block (the reader calls it; tests call it directly).
  void ReceiveBlock(const uint8_t* data, size_t count);
  // Sends the stream's status text to the display (after the quiet time).
  void PublishStatus();
  // PublishStatus now when UnlockWhenDrained allows it (after a block).
  void PublishUnlockWhenDrained();
  // The lock the display shows, as published last: "SYSTEM" (the connect
  // until the first screen, or the host writing), "SENDING" (a 3270 AID
  // waiting for the host), "WAITING" (a 5250 host holding the keyboard),
  // "ERROR" (a 5250 error state, which Reset ends) or empty.
  std::string LockText() const;
  // Why the last connect failed: the step and the system's reason, such as
  // "connecting to HOST: Too many open files" (never a secret); cleared by
  // the next connect.
  const std::string& ConnectFailure() const { return connectFailure_; }

  // Where bytes go instead of the socket (tests); none uses the connection.
  std::function<void(const uint8_t*, size_t)> RawSink;
  // Sees every block received and every write (a traffic trace). Outbound
  // records come with the data of non-display fields masked.
  std::function<void(bool outbound, const uint8_t*, size_t)> TrafficTap;

  // --- keys (both terminals, through the key layer) ---
  // Sends the key of this index (a TZebAidKey) on the strand.
  uint8_t SendAid(uint8_t index) override;
  // The key named, when this terminal has it; false when it was refused.
  bool SendAidKey(std::string_view name) override;
  // Typed runs go to TypeText, the first key this terminal has ends the
  // string: sent, or refused as a locked keyboard refuses it.
  void SendKeys(std::string_view keys) override;

 protected:
  // A connection-string item every telnet session takes alike: the tables
  // (TBL=, CP=), DBG=, PORT=, the gateway (GWIP=, GWPORT=; GWE=, GWUSR= and
  // GWPWD= are read and dropped) and TLS (SSL=, SSLPIN=, SSLVERIFY=). False
  // for any other key.
  bool ApplyLinkItem(std::string_view key, const std::string& value);
  // The AID keys this terminal has.
  virtual TZebAidKeys SessionKeys() const = 0;
  // Sends the key on the strand; false when it was refused.
  virtual bool DoSendAid(uint8_t key) = 0;
  // A typed run of text, on the strand.
  virtual void TypeText(std::string_view run) = 0;
  virtual std::string GetTerminalTypeName() { return "VT100"; }
  virtual void CreateStream() = 0;
  virtual void HandleOption(uint8_t verb, uint8_t option);
  virtual void HandleSubnegotiation(const uint8_t* data, size_t count);
  virtual void ShowNvtText(const uint8_t* data, size_t count);
  // Whether text outside binary mode is shown at the end of each block
  // (a line terminal) rather than a screen per end of record.
  virtual bool ShowsNvtTextAsItComes() const { return false; }
  virtual void EndOfRecord();
  // The bytes of the record being sent that must not reach a trace, as
  // offsets into the record before 0xFF is doubled; none by default.
  virtual const std::vector<TByteRange>* OutboundMasked() const { return nullptr; }
  // Masks those bytes in a copy of an outbound record (0xFF doubled, IAC EOR
  // at the end) with EBCDIC '*'.
  void MaskOutbound(std::vector<uint8_t>& record) const;
  // The TN3270E session turns the header mode of its stream on and off.
  virtual void SetTn3270eMode(bool on) { tn3270eMode_ = on; }
  // The Reset key: the stream ends the operator's locks (Write Error Code's
  // error state of a 5250 session), the new status goes to the display at
  // once and ceSystemUnLocked follows when the keyboard is free. The host's
  // locks stay. True when a lock was ended.
  bool ResetKeyboard();
  bool KeepAliveTick();
  void CloseConnection();
  void ReaderFinished();
  void StatusChanged();
  void HookStream();
  void UnhookStream();
  // Replaces the stream (session kinds, when the size changes).
  void SetStream(std::unique_ptr<TZebStreamBase> stream);

  bool screenChanged_ = false;
  bool binary_ = false;
  bool tn3270eMode_ = false;
  int termTypeCount_ = 0;
  bool gatewayPending_ = true;
  std::string sslInfo_;
  std::string connectFailure_;

 private:
  // ITelnetSink
  void TelnetData(const uint8_t* data, size_t count) override;
  void TelnetEndOfRecord() override;
  void TelnetDataMark() override;
  void TelnetOption(uint8_t verb, uint8_t option) override;
  void TelnetSubnegotiation(const uint8_t* data, size_t count) override;
  void TelnetSubnegotiationTooLong(uint8_t option) override;
  // ITelnetLinkOwner
  void LinkUp(const std::string& tlsInfo) override;
  void LinkFailed(const std::string& why) override;
  void LinkData(const uint8_t* data, size_t count) override;
  bool LinkIdle() override;
  void LinkQuiet() override;
  void LinkDown(const std::string& why) override;

  void ResetOptions();
  void Write(const uint8_t* data, size_t count);
  void Write(std::vector<uint8_t> bytes);
  std::string GatewayTarget() const;

  std::unique_ptr<TZebStreamBase> stream_;
  std::shared_ptr<TZebTelnetLink> link_;
  std::shared_ptr<std::atomic<int>> readers_ = std::make_shared<std::atomic<int>>(0);
  TZebTelnetParser parser_{*this};
  std::bitset<256> localOn_, remoteOn_;
  std::vector<uint8_t> nvt_;
  bool connectionClosed_ = false;
  bool closing_ = false;
  bool readerActive_ = false;
  int idleCount_ = 0;
  int recordsInBlock_ = 0;
  int runawayCount_ = 0;
  std::chrono::steady_clock::time_point windowStart_;
  std::string conversionTable_;
};

}  // namespace zeb
