// Both Modbus masters against libmodbus, whose framing is independent of
// ours: the TCP master against a libmodbus server on loopback, the RTU master
// against a libmodbus RTU slave over a socat pty pair. Every function code,
// values both ways, the largest frames and exception replies, in one suite
// typed over the transport.
#include "driver/modbus/modbus_serial.h"
#include "driver/modbus/modbus_tcp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "tests/driver_modbus/peers.h"

namespace tessivar {
namespace {

using qmx::test::Bytes;
using qmx::test::Word;

// The TCP master and a libmodbus server on 127.0.0.1.
struct TcpTransport {
  // Each transport gives the code its master returns for a request it refuses unsent, so
  // TheLargestWritesAndReadsFitTheBuffers can compare through TypeParam::kBadParameter.
  static constexpr int kBadParameter = kSockBadParameter;

  // Loopback needs no pty pair, so the skip in SetUp never applies to this transport.
  bool Prepare() { return true; }
  ::testing::AssertionResult Start() {
    // The server must be listening before the master connects to its port; the master's
    // OpenConnection reports success as 1.
    if (!server.Start()) return ::testing::AssertionFailure() << "the libmodbus server did not start";
    if (master.OpenConnection(qmx::test::LoopbackSetting(server.port()), 0, 0) != 1)
      return ::testing::AssertionFailure() << "the master did not connect";
    return ::testing::AssertionSuccess();
  }
  void WithMap(const std::function<void(modbus_mapping_t&)>& fn) { server.WithMap(fn); }
  // The count of requests the server has handled; EveryOperationPutsOneRequestOnTheWire compares
  // it before and after each operation.
  int requests() const { return server.requests(); }

  // Declared before the master, so the master is destroyed first.
  qmx::test::LibmodbusTcpServer server;
  CModbusTCP master;
};

// The RTU master on COM7, whose other end a libmodbus slave (node 1) serves.
struct RtuTransport {
  // Both the pty line and the master's setting use this number, so the master opens the end the
  // line made.
  static constexpr int kCom = 7;
  static constexpr int kBadParameter = kSerBadParameter;
  static constexpr int kBaud = 1200;

  // The master is closed and the slave stopped here, while the line, declared first and destroyed
  // last, still exists.
  ~RtuTransport() {
    master.DeleteConnection();
    slave.reset();
  }
  // Starts the socat pty pair; a false result makes SetUp skip the test.
  bool Prepare() { return line.Start(); }
  ::testing::AssertionResult Start() {
    // The slave answers at once; at this line speed no busy machine delays
    // it past the time the request takes on the line, by which the master
    // tells its first answer (a diagnostics echo) from a line echo.
    slave = std::make_unique<qmx::test::LibmodbusRtuSlave>(line.PeerPath(), 1, kBaud);
    if (!slave->Start()) return ::testing::AssertionFailure() << "the libmodbus slave did not start";
    // The 500 is the read time-out in milliseconds, and the baud matches the slave's.
    if (master.OpenConnection(qmx::test::PtyLineSetting(kCom, 500, kBaud), 0, 0) != 1)
      return ::testing::AssertionFailure() << "the master did not open COM" << kCom;
    return ::testing::AssertionSuccess();
  }
  // The slave exists only after Start, which SetUp has run by then.
  void WithMap(const std::function<void(modbus_mapping_t&)>& fn) { slave->WithMap(fn); }
  int requests() const { return slave->requests(); }

  qmx::test::ComLine line{kCom};
  std::unique_ptr<qmx::test::LibmodbusRtuSlave> slave;
  ModbusSerial master;
};

template <typename Transport>
class Libmodbus : public ::testing::Test {
protected:
  void SetUp() override {
    // A missing pty pair skips the test, but a transport that fails to start fails it.
    if (!t_.Prepare()) GTEST_SKIP() << "socat could not make a pty pair";
    ASSERT_TRUE(t_.Start());
  }

  Transport t_;
};

struct TransportNames {
  template <typename T>
  static std::string GetName(int) {
    // Any type other than TcpTransport is named "Rtu".
    return std::is_same_v<T, TcpTransport> ? "Tcp" : "Rtu";
  }
};

using Transports = ::testing::Types<TcpTransport, RtuTransport>;
TYPED_TEST_SUITE(Libmodbus, Transports, TransportNames);

TYPED_TEST(Libmodbus, RegisterReadsAndWritesBothWays) {
  auto& master = this->t_.master;
  this->t_.WithMap([](modbus_mapping_t& m) {
    m.tab_registers[0x10] = 0x1234;
    m.tab_registers[0x11] = 0xABCD;
    m.tab_registers[0x12] = 0x0001;
    m.tab_input_registers[0x1002] = 0x8040;
    m.tab_input_registers[0x1003] = 0x00FF;
  });
  uint8_t dst[8] = {};
  // Register 0x1234 arrives high byte first as 0x12, 0x34; three registers fill six bytes.
  ASSERT_EQ(master.ReadRegisters(1, 3, 0x10, 3, dst, 6), 1);
  EXPECT_EQ(Bytes(dst, dst + 6), (Bytes{0x12, 0x34, 0xAB, 0xCD, 0x00, 0x01}));
  ASSERT_EQ(master.ReadRegisters(1, 4, 0x1002, 1, dst, 2), 1);
  EXPECT_EQ(Word(dst), 0x8040);
  ASSERT_EQ(master.ReadRegisters(1, 4, 0x1002, 2, dst, 4), 1);
  EXPECT_EQ(Bytes(dst, dst + 4), (Bytes{0x80, 0x40, 0x00, 0xFF}));

  // Four bytes make two big-endian registers: 0xCAFE at 0x20 and 0x0102 at 0x21.
  ASSERT_EQ(master.WriteRegisters(1, 16, 0x20, 2, Bytes{0xCA, 0xFE, 0x01, 0x02}.data(), 4), 1);
  uint8_t word[2];
  // Function 6 answers with the value written, which lands in word.
  ASSERT_EQ(master.Request(1, 6, 0x22, 0, kRequestSingleWrite, word, 2, Bytes{0xBE, 0xEF}.data(), 2), 1);
  EXPECT_EQ(Word(word), 0xBEEF);
  this->t_.WithMap([](modbus_mapping_t& m) {
    EXPECT_EQ(m.tab_registers[0x20], 0xCAFE);
    EXPECT_EQ(m.tab_registers[0x21], 0x0102);
    EXPECT_EQ(m.tab_registers[0x22], 0xBEEF);
  });
}

TYPED_TEST(Libmodbus, BitReadsAndWritesBothWays) {
  auto& master = this->t_.master;
  this->t_.WithMap([](modbus_mapping_t& m) {
    // The pattern sets coils 5, 8, 11 and 14.
    for (int i = 0; i < 10; ++i) m.tab_bits[5 + i] = (i % 3 == 0) ? 1 : 0;  // 1001001001
    m.tab_input_bits[0] = 1;
    m.tab_input_bits[7] = 1;
    m.tab_input_bits[9] = 1;
  });
  uint8_t dst[2] = {};
  // Bit i of the reply is coil 5+i, lowest bit first: coils 5, 8 and 11 give 0x01+0x08+0x40 =
  // 0x49, and coil 14 gives bit 1 of the second byte.
  ASSERT_EQ(master.ReadRegisters(1, 1, 5, 10, dst, 2), 1);
  EXPECT_EQ(dst[0], 0x49);  // bits 0, 3, 6
  EXPECT_EQ(dst[1], 0x02);  // bit 9
  ASSERT_EQ(master.ReadRegisters(1, 1, 0, 8, dst, 1), 1);
  EXPECT_EQ(dst[0], 0x20);  // coil 5
  // Input bits 7, 8 and 9 are set, clear and set, giving bits 0 and 2: 0x05.
  ASSERT_EQ(master.ReadRegisters(1, 2, 7, 3, dst, 1), 1);
  EXPECT_EQ(dst[0], 0x05);
  ASSERT_EQ(master.ReadRegisters(1, 2, 0, 2, dst, 1), 1);
  EXPECT_EQ(dst[0], 0x01);

  // 0xA5 read lowest bit first is 1,0,1,0,0,1,0,1, and bit 0 of 0x01 is the ninth coil; coil 0x39
  // lies beyond the quantity and stays 0.
  ASSERT_EQ(master.WriteRegisters(1, 15, 0x30, 9, Bytes{0xA5, 0x01}.data(), 2), 1);
  uint8_t echo[2];
  // 0xFF00 switches a coil on, and the reply repeats it.
  ASSERT_EQ(master.Request(1, 5, 0x40, 0, kRequestSingleWrite, echo, 2, Bytes{0xFF, 0x00}.data(), 2), 1);
  EXPECT_EQ(Word(echo), 0xFF00);
  this->t_.WithMap([](modbus_mapping_t& m) {
    const int expected[9] = {1, 0, 1, 0, 0, 1, 0, 1, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.tab_bits[0x30 + i], expected[i]) << i;
    EXPECT_EQ(m.tab_bits[0x39], 0);
    EXPECT_EQ(m.tab_bits[0x40], 1);
  });
}

TYPED_TEST(Libmodbus, DiagnosticsAndTheGenericRequestOfEveryKind) {
  auto& master = this->t_.master;
  EXPECT_EQ(master.DiagEcho(1), 1);
  EXPECT_EQ(master.DiagCmd(1, 0), 1);
  EXPECT_EQ(master.DiagCmd(1, 1), 1);
  // Function 8 with more than 2 data bytes: the echo is as long as the data.
  uint8_t dst[16] = {};
  for (const Bytes& data : {Bytes{1, 2, 3, 4}, Bytes{1, 2, 3, 4, 5, 6}}) {
    ASSERT_EQ(master.Request(1, 8, 0, 0, kRequestSingleWrite, dst, static_cast<int>(data.size()), data.data(),
                             static_cast<int>(data.size())),
              1);
    EXPECT_EQ(Bytes(dst, dst + data.size()), data);
  }

  this->t_.WithMap([](modbus_mapping_t& m) {
    m.tab_input_registers[3] = 0x0A0B;
    m.tab_registers[9] = 0x0C0D;
  });
  // The generic request with kRequestRead copies the register bytes into dst.
  ASSERT_EQ(master.Request(1, 4, 3, 1, kRequestRead, dst, 2, nullptr, 0), 1);
  EXPECT_EQ(Word(dst), 0x0A0B);
  ASSERT_EQ(master.Request(1, 3, 9, 1, kRequestRead, dst, 2, nullptr, 0), 1);
  EXPECT_EQ(Word(dst), 0x0C0D);
  // For function 16, the reply's last word is the quantity written, not the data.
  ASSERT_EQ(master.Request(1, 16, 0x50, 2, kRequestMultipleWrite, dst, 2, Bytes{9, 8, 7, 6}.data(), 4), 1);
  EXPECT_EQ(Word(dst), 2);  // the quantity written
  ASSERT_EQ(master.Request(1, 16, 0x58, 1, kRequestMultipleWrite, dst, 2, Bytes{5, 4}.data(), 2), 1);
  EXPECT_EQ(Word(dst), 1);
  // 0x0F sets coils 0x60 to 0x63; only the last is checked.
  ASSERT_EQ(master.Request(1, 15, 0x60, 4, kRequestMultipleWrite, dst, 2, Bytes{0x0F}.data(), 1), 1);
  this->t_.WithMap([](modbus_mapping_t& m) {
    // Bytes 9, 8 form the register 0x0908, high byte first.
    EXPECT_EQ(m.tab_registers[0x50], 0x0908);
    EXPECT_EQ(m.tab_registers[0x51], 0x0706);
    EXPECT_EQ(m.tab_registers[0x58], 0x0504);
    EXPECT_EQ(m.tab_bits[0x63], 1);
  });
}

TYPED_TEST(Libmodbus, TheLargestWritesAndReadsFitTheBuffers) {
  auto& master = this->t_.master;
  // 128 bytes (a parameter or output block) and 123 registers, the most one
  // request may write.
  for (int bytes : {128, 246}) {
    SCOPED_TRACE(bytes);
    Bytes data(static_cast<size_t>(bytes));
    // The two passes differ by 118 at each byte, so the second read-back cannot match data left at
    // 0x100 by the first.
    for (int i = 0; i < bytes; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + bytes);
    const uint16_t quantity = static_cast<uint16_t>(bytes / 2);
    ASSERT_EQ(master.WriteRegisters(1, 16, 0x100, quantity, data.data(), bytes), 1);
    Bytes back(static_cast<size_t>(bytes));
    ASSERT_EQ(master.ReadRegisters(1, 3, 0x100, quantity, back.data(), bytes), 1);
    EXPECT_EQ(back, data);
  }
  Bytes big(300);
  // 125 input registers fill 250 bytes of the 300-byte buffer.
  EXPECT_EQ(master.ReadRegisters(1, 4, 0, 125, big.data(), 250), 1);
  // 1968 coils pack into 1968 / 8 = 246 bytes.
  EXPECT_EQ(master.WriteRegisters(1, 15, 0, 1968, big.data(), 246), 1);
  // More than any frame holds is refused unsent.
  EXPECT_EQ(master.WriteRegisters(1, 16, 0, 150, big.data(), 300), TypeParam::kBadParameter);
}

TYPED_TEST(Libmodbus, AnExceptionReplyGivesItsCodeForEveryRequestKind) {
  auto& master = this->t_.master;
  // libmodbus answers an address beyond its map with exception 2.
  uint8_t dst[4];
  // -8002 is how the master reports exception 2, the same for every request kind below.
  EXPECT_EQ(master.ReadRegisters(1, 3, 0x4000, 2, dst, 4), -8002);
  EXPECT_EQ(master.WriteRegisters(1, 16, 0x4000, 1, Bytes{0, 1}.data(), 2), -8002);
  EXPECT_EQ(master.Request(1, 6, 0x4000, 0, kRequestSingleWrite, dst, 2, Bytes{0, 1}.data(), 2), -8002);
  EXPECT_EQ(master.Request(1, 4, 0x4000, 1, kRequestRead, dst, 2, nullptr, 0), -8002);
  // An answer, even a refusal, keeps the link.
  EXPECT_EQ(master.IsConnected(), 1);
  EXPECT_EQ(master.ReadRegisters(1, 4, 0, 1, dst, 2), 1);
}

// Each operation with the result it must have; what the operation writes
// is read back where the map shows it.
struct WireOperation {
  // Printed with a failing expectation to tell the operations apart.
  const char* name;
  std::function<int(Modbus&)> run;
  // The result the operation must return: 1 or an exception code.
  int result;
};

TYPED_TEST(Libmodbus, EveryOperationPutsOneRequestOnTheWire) {
  auto& master = this->t_.master;
  this->t_.WithMap([](modbus_mapping_t& m) {
    m.tab_bits[3] = 1;
    // Equal values make consecutive replies byte for byte alike; the request count still has to
    // rise by one for each.
    m.tab_input_registers[0x20] = 0x0000;  // two registers, the same answer
    m.tab_input_registers[0x21] = 0x0000;
  });
  uint8_t dst[8] = {};
  // Makes an operation that writes one register at address 0 with function 16, high byte first.
  const auto write = [](uint16_t value) {
    return [value](Modbus& m) {
      const Bytes data = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
      return m.WriteRegisters(1, 16, 0, 1, data.data(), 2);
    };
  };
  // The lambdas capture dst by reference, so every read lands in the same buffer.
  const WireOperation operations[] = {
      {"read of coil 3", [&](Modbus& m) { return m.ReadRegisters(1, 1, 3, 1, dst, 1); }, 1},
      {"write of 0x1234 at 0", write(0x1234), 1},
      {"write of 0x5678 at 0: the same reply bytes", write(0x5678), 1},
      {"write of 0x9ABC at 0", write(0x9ABC), 1},
      {"read of input register 0x20", [&](Modbus& m) { return m.ReadRegisters(1, 4, 0x20, 1, dst, 2); }, 1},
      {"read of input register 0x21: the same reply bytes",
       [&](Modbus& m) { return m.ReadRegisters(1, 4, 0x21, 1, dst, 2); }, 1},
      {"read of holding register 0", [&](Modbus& m) { return m.ReadRegisters(1, 3, 0, 1, dst, 2); }, 1},
      {"single coil write",
       [&](Modbus& m) { return m.Request(1, 5, 0x40, 0, kRequestSingleWrite, dst, 2, Bytes{0xFF, 0}.data(), 2); }, 1},
      {"single register write",
       [&](Modbus& m) { return m.Request(1, 6, 0x41, 0, kRequestSingleWrite, dst, 2, Bytes{0, 7}.data(), 2); }, 1},
      {"coil write", [&](Modbus& m) { return m.WriteRegisters(1, 15, 0x30, 4, Bytes{0x05}.data(), 1); }, 1},
      {"echo", [](Modbus& m) { return m.DiagEcho(1); }, 1},
      {"echo again: the same reply bytes", [](Modbus& m) { return m.DiagEcho(1); }, 1},
      {"refused read", [&](Modbus& m) { return m.ReadRegisters(1, 3, 0x4000, 1, dst, 2); }, -8002},
  };
  for (const WireOperation& op : operations) {
    // The count is read right before each operation, so every operation is checked on its own.
    const int before = this->t_.requests();
    EXPECT_EQ(op.run(master), op.result) << op.name;
    // Exactly one request per operation: none repeated, none skipped, the refused read included.
    EXPECT_EQ(this->t_.requests() - before, 1) << op.name;
  }
  this->t_.WithMap([](modbus_mapping_t& m) {
    // Three writes to register 0 ran in turn; only the value of the last should remain.
    EXPECT_EQ(m.tab_registers[0], 0x9ABC) << "the last write";
    // The function 6 write of bytes 0, 7 stored 7 at 0x41.
    EXPECT_EQ(m.tab_registers[0x41], 7);
  });
}

}  // namespace
}  // namespace tessivar
