// ModbusSerial: the Modbus RTU master on one COM port. A frame is the
// request followed by its CRC-16 (low byte first). What comes back is read
// in blocks as it arrives and handed to the port's RtuLine (rtu_line.h),
// which finds the frames in it by their CRC and decides which is the reply
// from what the port has shown; the master then checks that reply's unit,
// function, byte count and a write's echo. What waits on the line is
// dropped before each request (a frame partway across it to its end);
// after a time-out the next request to the same unit first waits out the
// time in which the late reply could still come (not for a unit that stayed
// silent through that wait). A dropped frame gets one line on the
// communication level. A request goes on the wire once, whatever comes
// back; a single write or diagnostic on a port whose echo is not known yet
// is preceded by one read of the same unit, which tells.
#pragma once

#include <chrono>
#include <memory>

#include "driver/modbus/driver_serial_port.h"
#include "driver/modbus/modbus_master.h"

namespace tessivar {

class ModbusSerial : public Modbus {
public:
  // The largest RTU frame.
  static constexpr int kTxBufferSize = FrameLength(kRtuFraming, kMaxPdu);

  ModbusSerial();
  ~ModbusSerial() override;

  int TxGetRxData(const uint8_t* request, int requestLength, uint8_t* dst, int n, int ignored) override;
  int TxCheckResult(const uint8_t* header, int headerLength, const uint8_t* data, int dataLength) override;
  int TxGetRxDataEcho(const uint8_t* request, int requestLength, uint8_t* dst, int n, int logFlag) override;
  int TxRequest(const uint8_t* header, int headerLength, int kind, uint8_t* dst, int n, const uint8_t* data,
                int dataLength) override;
  int CloseConnection() override;
  int DeleteConnection() override;
  int Reconnect() override;
  int IsConnected() override;
  using Modbus::OpenConnection;
  int OpenConnection(const SerialCommSetting& settings, int a, int b) override;
  // Probes `unit` with a read of input register 0x1002 (windowMs unused).
  int ScanDevice(int unit, ScanHits& hits, int& counter, int windowMs) override;
  void TransportErrorText(int code, std::string& text) const override;
  TransportKind Transport() const override { return TransportKind::kSerial; }
  void EmptyLine() override;

  DriverSerialPort* Port() const { return port_.get(); }
  // Tick source of the port's reconnection gate (tests), also for ports
  // created later.
  void SetTickSource(TickSource ticks);

protected:
  int BadParameterCode() const override { return kSerBadParameter; }
  void ApplyAbort() override {
    if (port_) port_->SetAbort(abort_);
  }

private:
  // One request and its reply, as each Tx operation describes it; the
  // request bytes are already in the transmit buffer.
  struct Transaction {
    const char* function = "";  // names the operation in the log lines
    // Read failures are logged in this form (code, expected length,
    // function); both failure lines only when logFailures is set.
    const char* readFailedFormat = "[Error] Read failed. ErrCode: %d. RxLen: %d. Func: %s";
    bool logFailures = true;
    int frameLength = 0;  // request bytes before the CRC
    int delayMs = 0;      // pause before the request goes out
    ReplyLayout reply;    // the reply is read to its length, CRC included
    uint8_t* dst = nullptr;
    int n = 0;
    bool checkByteCount = false;  // the reply's byte count must be n
  };
  // Sends, receives, checks and copies: the one transaction path.
  int Transact(const Transaction& x);
  // One read of `x`'s unit that tells whether the line echoes; the request
  // in the transmit buffer is kept.
  void ProbeEcho(const Transaction& x);
  // The read of input register 0x1002 (the adapter's product code) of
  // `unit`, put into the transmit buffer: the node scan's probe, also the
  // read that tells the line's echo. Its value goes to `value`, without a
  // pause before it and without failure lines.
  static constexpr int kProbeValueLength = 2;
  Transaction PutProbe(uint8_t unit, uint8_t* value, const char* function);

  // Appends the CRC to the first `length` bytes of the transmit buffer and
  // writes the frame, whose reply is `replyLength` bytes.
  int SendFrame(int length, int delayMs, int replyLength);
  // Drops what waits on the line, waiting first `waitMs` and then, when
  // something came, until the line has been quiet for a gap (at least
  // `gapMs`), for at most `limitMs` (the read time-out when negative).
  void DrainLine(int waitMs, int limitMs = -1, int gapMs = 0);
  // Reads what comes after the request just sent until the port's RtuLine
  // has found its reply (or a frame to check for its code) and puts that
  // into the receive buffer; dropped frames are logged for `function`. The
  // frame's length, or a code (the caller checks CRC, unit and function).
  int ReadReply(const char* function);
  // Sleeps in one wait, cut short by the abort check.
  void Pause(int ms) const;

  std::unique_ptr<DriverSerialPort> port_;
  TickSource ticks_;
  // The turnaround pauses of the settings the connection was opened with.
  int requestDelayMs_ = SerialCommSetting{}.requestDelayMs;
  int writeDelayMs_ = SerialCommSetting{}.writeDelayMs;
  // The request in the transmit buffer, CRC excluded.
  int txLength_ = 0;
  uint8_t tx_[kTxBufferSize] = {};
  uint8_t rx_[kRxBufferSize] = {};
};

}  // namespace tessivar
