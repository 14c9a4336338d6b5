// The stopped road end to end: a driver instance configured with the texts
// and module list the main program sends for a catalogue station, reading
// and writing the device simulator over "TCP", over the "UDP" bus type (a
// stream connection like "TCP") and over RTU on a socat pty pair. What
// arrives is checked through the simulator's control commands and history.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/Utility.h"
#include "driver/driver_instance.h"
#include "driver/driver_library.h"
#include "driver/modbus_driver.h"
#include "platform/serial/serial_device.h"
#include "tests/driver/log_capture.h"
#include "tests/support/test_support.h"
#include "tools/simulator/testing/simulator_process.h"

namespace tessivar {
namespace {

using qmx::sim::SimulatorProcess;
using qmx::test::LogCapture;
using Bytes = std::vector<uint8_t>;

// Every fixture registers its station under this key; only the invalid-device check uses another
// key (6), which the driver rejects.
constexpr DeviceKey kKey = 5;

// What the main program sends for QMX-4101 with QMX-1808, QMX-2808,
// QMX-3404, QMX-4402 and the power module QMX-7016 (no communication).
// Input image: 1808 (1 byte), 3404 (8 bytes); output image: 2808 (1 byte),
// 4402 (4 bytes); parameters: adapter 4, then 2, 2, 4, 2 bytes.
const char* const kInitBlock =
    "ExpansionSlotNo,Unsigned16,1\tBusStatus,ByteArea,2\tInputMode,Unsigned16,1\tWatchdogTime,Unsigned16,1";

// The first entry is the adapter, with its product code as a parameter so a test can swap it
// (0x8040 takes the command-register path). The IO entries carry parameter sizes 2, 2, 4, 2 and 0,
// and input/output byte counts 1/0, 0/1, 8/0, 0/4 and 0/0. Their layout texts end in slots 1 to 4,
// and -1 for the power module.
std::vector<ModuleListEntry> Entries(uint16_t adapterCode = 0x4101) {
  // The adapter's parameter size of 4 and kInitBlock describe its comm-init image. The four fields
  // are 2 bytes each (Unsigned16 ×1 and a 2-byte ByteArea), so the image is 8 bytes, as read back
  // in ParametersCommInitAndDiagnostics.
  return {{adapterCode, "NA", "Station A", 4, kInitBlock, "", 0, 0, ""},
          {0x1808, "IO", "QMX-1808", 2, "", "", 1, 0, "NDI,8,1,0,8,0,3,DI,1"},
          {0x2808, "IO", "QMX-2808", 2, "", "", 0, 1, "NDO,8,0,1,0,8,4,DO,2"},
          {0x3404, "IO", "QMX-3404", 4, "", "", 8, 0, "NAI,A,16,0,64,0,5,AI,3"},
          {0x4402, "IO", "QMX-4402", 2, "", "", 0, 4, "NAO,A,0,16,0,32,6,AO,4"},
          {0x7016, "IO", "QMX-7016", 0, "", "", 0, 0, "NPW,8,0,0,0,0,7,,-1"}};
}

// The simulator station names the same catalogue modules, in the same slot order, as Entries. Slot
// numbers in `input`/`get output` commands and in the instance calls therefore address the same
// module.
const std::vector<std::string> kStation = {"--model", "QMX-4101", "--modules",
                                           "QMX-1808,QMX-2808,QMX-3404,QMX-4402,QMX-7016", "--freeze"};

// Upper-case, two digits per byte, high nibble first and no separators, so results compare
// directly with literals and with the simulator's "OK ..." payloads. For example, {0xA5, 0x01}
// gives "A501".
std::string Hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Udp differs from Tcp only in the channel's bus-type text. Both are stream connections, so Entry
// marks both with 'T'.
enum class Bus { Tcp, Udp, Rtu };

// For each bus, SetUp starts a simulator and configures channel "Line", device kKey and its module
// list on one DriverInstance. It then clears the history and the captured log so that each test
// sees only its own traffic.
class StoppedRoad : public ::testing::TestWithParam<Bus> {
protected:
  void SetUp() override {
    // The callback is installed before any configuration so that messages from the Set* calls are
    // captured too; TearDown undoes both library settings because DriverLibrary::Get() is shared
    // by every test.
    DriverLibrary::Get().SetCallback(&LogCapture::Callback);
    DriverLibrary::Get().SetSwitches(1, 1, 1, 1);
    std::vector<std::string> args = kStation;
    std::string channel;
    // The COM directory variable is set before the pty pair is made, so the instance's port 7
    // resolves inside dir_. GTEST_SKIP returns from SetUp when no pair can be made.
    if (GetParam() == Bus::Rtu) {
      ::setenv(qmx::serial::kComDirVariable, dir_.path().c_str(), 1);
      line_ = std::make_unique<qmx::sim::PtyPair>(dir_.path());
      if (!line_->Start()) GTEST_SKIP() << "no pty pair: " << line_->error();
      args.insert(args.end(), {"--rtu", line_->peer().string(), "--serial", "19200,8,N,1", "--nodes", "1"});
      // Port 7 and 19200 baud match the simulator's --serial line. The last field is the read
      // time-out (300 ms, as the late-reply test relies on).
      channel = "RS485\t7,19200,8,NOPARITY,0,300";
      // Log lines carry this port/node prefix on RTU only; for TCP and UDP prefix_ stays empty,
      // and Line() yields "[Line] text".
      prefix_ = "[Port:7, Node:1]";
    } else {
      args.insert(args.end(), {"--tcp", "127.0.0.1:0"});
    }
    sim_ = std::make_unique<SimulatorProcess>(args);
    ASSERT_TRUE(sim_->Start()) << sim_->error();
    if (GetParam() != Bus::Rtu)
      channel = std::string(GetParam() == Bus::Tcp ? "TCP" : "UDP") + "\t127.0.0.1," +
                std::to_string(sim_->port()) + ",500,,,,";
    ASSERT_EQ(instance_.SetChannelProperty("Line", channel.c_str()), 1);
    // The ",1" after the product code selects unit 1, which is the "01" Entry expects in every
    // history line.
    ASSERT_EQ(instance_.SetDeviceProperty(kKey, "QMX-4101", "500\t0x4101,1"), 1);
    const auto entries = Entries();
    ASSERT_EQ(instance_.SetModuleList(kKey, entries.data(), static_cast<int>(entries.size())), 1);
    // The configuration traffic is cleared, so history searches and log checks in a test see only
    // that test's requests.
    ASSERT_TRUE(sim_->Ok("history clear"));
    LogCapture::Clear();
  }
  // The simulator is stopped before the pty pair it holds is closed. The callback is reset so no
  // later test logs through LogCapture.
  void TearDown() override {
    sim_.reset();
    line_.reset();
    ::unsetenv(qmx::serial::kComDirVariable);
    DriverLibrary::Get().SetCallback(nullptr);
    DriverLibrary::Get().SetSwitches(0, 0, 0, 0);
  }

  // A history entry as the simulator writes it: transport (the "UDP" bus
  // type is a stream connection too), unit 1, function, address, quantity.
  std::string Entry(int function, int address, int quantity) const {
    // For example, Entry(15, 4096, 8) over TCP gives "T/01/0F/1000/0008", the same form the
    // ModelRoad tests spell out by hand.
    return StrFormat("%c/01/%02X/%04X/%04X", GetParam() == Bus::Rtu ? 'R' : 'T', function, address, quantity);
  }
  // The reply starts with "OK" and the entry count (e.g. "OK 1 T/01/..."); callers search it with
  // find, so an entry matches wherever it stands.
  std::string History() { return sim_->Command("history"); }
  // The line as the instance logs it: name, the device prefix, the text.
  std::string Line(const std::string& text) const { return "[Line]" + prefix_ + " " + text; }

  // Declared before line_ and sim_ so it is destroyed after them, once the pty and the simulator
  // no longer use the directory.
  qmx::test::TempDir dir_{"qmx-road"};
  std::unique_ptr<qmx::sim::PtyPair> line_;
  std::unique_ptr<SimulatorProcess> sim_;
  DriverInstance instance_;
  std::string prefix_;
};

TEST_P(StoppedRoad, InputsAndOutputsInEveryLayout) {
  ASSERT_TRUE(sim_->Ok("input 1 A5"));
  ASSERT_TRUE(sim_->Ok("input 3 0102030405060708"));
  uint8_t in[16] = {};
  ASSERT_EQ(instance_.Read(kKey, -1, DRV_IMAGE_INPUT, in), 1) << LogCapture::Dump();
  // Slot 1 gives A5 and slot 3 gives its eight bytes in order. Slots 2 and 4 have no inputs, so
  // nothing lies between them: 1 + 8 = 9 bytes.
  EXPECT_EQ(Hex(in, 9), "A50102030405060708");
  uint8_t one[8] = {};
  // A single slot reads only that module's part of the image, here the 8 bytes of slot 3.
  ASSERT_EQ(instance_.Read(kKey, 3, DRV_IMAGE_INPUT, one), 1);
  EXPECT_EQ(Hex(one, 8), "0102030405060708");
  // An FC 4 read of one register at 0x1114 must precede the data reads; the comm-init write later
  // checks the input mode in the same register.
  EXPECT_NE(History().find(Entry(4, 0x1114, 1)), std::string::npos) << "the mode is read first";

  // The adapter's modes change behind the driver's back: it reads them and
  // finds the data behind the status word, packed or not.
  for (const char* mode : {"mode 0 0", "mode 1 1", "mode 3 1"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(sim_->Ok(mode));
    std::fill(std::begin(in), std::end(in), 0);
    ASSERT_EQ(instance_.Read(kKey, -1, DRV_IMAGE_INPUT, in), 1) << LogCapture::Dump();
    EXPECT_EQ(Hex(in, 9), "A50102030405060708");
  }
  // The driver starts out believing mode 2 (the comm-init image below reads InputMode 2). The
  // first loop pass therefore logs the change to 0.
  EXPECT_TRUE(LogCapture::Has(Line("Input image mode is changed. Old:2. New:0. Func: GetAssignProcessImgMode.")))
      << LogCapture::Dump();
  // The starting layout is restored so the output checks below run under the mode the instance
  // began with.
  ASSERT_TRUE(sim_->Ok("mode 2 0"));

  // Outputs: coils at the module's place, word order kept in the images.
  ASSERT_TRUE(sim_->Ok("history clear"));
  // Slot 2's byte is output image byte 0, so it goes as FC 15 with 8 coils from 4096.
  EXPECT_EQ(instance_.WriteByte(kKey, 2, DRV_IMAGE_OUTPUT, Bytes{0x5A}.data(), 0, 1), 1) << LogCapture::Dump();
  // Slot 4 follows slot 2's byte: coils 4096 + 8 = 4104, with 4 bytes × 8 = 32 coils. The bytes
  // reach the simulator in the order given.
  EXPECT_EQ(instance_.WriteByte(kKey, 4, DRV_IMAGE_OUTPUT, Bytes{0x34, 0x12, 0x78, 0x56}.data(), 0, 4), 1);
  EXPECT_EQ(sim_->Command("get output 2"), "OK 5A");
  EXPECT_EQ(sim_->Command("get output 4"), "OK 34127856");
  const std::string history = History();
  EXPECT_NE(history.find(Entry(15, 4096, 8)), std::string::npos) << history;
  EXPECT_NE(history.find(Entry(15, 4104, 32)), std::string::npos) << history;
  uint8_t out[8] = {};
  // The whole output image is slot 2's byte followed by slot 4's four, 5 bytes in all.
  ASSERT_EQ(instance_.Read(kKey, -1, DRV_IMAGE_OUTPUT, out), 1);
  EXPECT_EQ(Hex(out, 5), "5A34127856");
  ASSERT_EQ(instance_.Read(kKey, 4, DRV_IMAGE_OUTPUT, out), 1);
  EXPECT_EQ(Hex(out, 4), "34127856");
  // Register k holds image bytes 2k and 2k + 1 from 2048. Slot 4's bytes 1..4 therefore span
  // registers 2048..2050, a read of 3.
  EXPECT_NE(History().find(Entry(3, 2048, 3)), std::string::npos) << "byte 1 lies in register 2048";

  // The adapter's block: the whole output image from coil 4096.
  EXPECT_EQ(instance_.WriteByte(kKey, 0, DRV_IMAGE_OUTPUT, Bytes{0x01, 0xAA, 0xBB, 0xCC, 0xDD}.data(), 0, 5), 1);
  EXPECT_EQ(sim_->Command("get output 2"), "OK 01");
  EXPECT_EQ(sim_->Command("get output 4"), "OK AABBCCDD");

  // Longer than the module: cut to the module's own byte, and said so.
  LogCapture::Clear();
  // Slot 2 owns one byte, so only 0x3C is written (8 bits); 0x11 and 0x22 are dropped rather than
  // spilling into slot 4.
  EXPECT_EQ(instance_.WriteByte(kKey, 2, DRV_IMAGE_OUTPUT, Bytes{0x3C, 0x11, 0x22}.data(), 0, 3), 1);
  EXPECT_EQ(sim_->Command("get output 2"), "OK 3C");
  EXPECT_EQ(sim_->Command("get output 4"), "OK AABBCCDD") << "the neighbour is not written";
  EXPECT_EQ(LogCapture::Matching("Output data longer than the module is cut. Target IO: 2. Length: 3 bytes. "
                                 "Written: 8 bits. Func: WriteOutput")
                .size(),
            1u)
      << LogCapture::Dump();
  EXPECT_EQ(instance_.WriteByte(kKey, 2, DRV_IMAGE_OUTPUT, Bytes{0x3D}.data(), 0, 1), 1);
  // The log was cleared before the cut write, so its single line is the cut message; the fitting
  // write added none.
  EXPECT_EQ(LogCapture::Lines().size(), 1u) << "a write that fits is not reported";
}

TEST_P(StoppedRoad, ParametersCommInitAndDiagnostics) {
  // Each byte pair is swapped on the wire: 01 02 03 04 arrives as "02010403", and the adapter's 09
  // 08 07 06 as "08090607".
  EXPECT_EQ(instance_.WriteByte(kKey, 3, DRV_IMAGE_PARA, Bytes{1, 2, 3, 4}.data(), 0, 4), 1) << LogCapture::Dump();
  EXPECT_EQ(instance_.WriteByte(kKey, 0, DRV_IMAGE_PARA, Bytes{9, 8, 7, 6}.data(), 0, 4), 1);
  EXPECT_EQ(sim_->Command("get para 3"), "OK 02010403") << "high byte first on the wire";
  EXPECT_EQ(sim_->Command("get para 0"), "OK 08090607");
  // With product code 0x4101 no 0x111A register is written around the parameter write; compare the
  // 0x8040 test over TCP.
  EXPECT_EQ(History().find("/111A/"), std::string::npos) << "no parameter session for this product code";
  // Slot 3's 4 parameter bytes go as one FC 16 of 2 registers at 0x2051.
  EXPECT_NE(History().find(Entry(16, 0x2051, 2)), std::string::npos) << History();
  uint8_t para[16] = {};
  ASSERT_EQ(instance_.Read(kKey, -1, DRV_IMAGE_PARA, para), 1) << LogCapture::Dump();
  EXPECT_EQ(Hex(para, 4), "09080706");
  // The adapter's 4 bytes sit at offset 0 and slots 1 and 2 take 2 bytes each at offsets 4..7, so
  // slot 3 starts at offset 8.
  EXPECT_EQ(Hex(para + 8, 4), "01020304") << "behind the adapter and modules 1 and 2";

  uint8_t comm[8] = {};
  ASSERT_EQ(instance_.Read(kKey, 0, DRV_IMAGE_COMMINIT, comm), 1) << LogCapture::Dump();
  // The fields are low byte first: ExpansionSlotNo 05 00 = 5, BusStatus 00 00, InputMode 02 00 = 2
  // and WatchdogTime 00 00.
  EXPECT_EQ(Hex(comm, 8), "0500000002000000");
  ASSERT_TRUE(sim_->Ok("history clear"));
  // The values are slot count 5, bus status 1, input mode 3 and watchdog F4 01 = 500; the
  // simulator then holds 0003 and 01F4.
  const Bytes init = {0x05, 0x00, 0x01, 0x00, 0x03, 0x00, 0xF4, 0x01};
  EXPECT_EQ(instance_.WriteByte(kKey, 0, DRV_IMAGE_COMMINIT, init.data(), 0, 8), 1) << LogCapture::Dump();
  EXPECT_EQ(sim_->Command("read 0x1114 1"), "OK 0003");
  EXPECT_EQ(sim_->Command("read 0x1020 1"), "OK 01F4");
  const std::string history = History();
  // No FC 16 may go to 0x1110; the mode (0x1114) and watchdog (0x1020) registers are written.
  EXPECT_EQ(history.find(Entry(16, 0x1110, 1)), std::string::npos) << "read-only registers are not written";
  EXPECT_NE(history.find(Entry(16, 0x1020, 1)), std::string::npos) << history;

  ASSERT_TRUE(sim_->Ok("history clear"));
  EXPECT_EQ(instance_.SendSpecialCmd(kKey, 1), 1);
  // Command 1 shows up as an FC 08 request whose address field is 000A.
  EXPECT_NE(History().find("/08/000A/"), std::string::npos) << History();
  // A port of its own, whose echo is not known: one read of the unit first.
  EXPECT_EQ(History().find(Entry(4, 0x1002, 1)) != std::string::npos, GetParam() == Bus::Rtu) << History();
  // Only the start of the reply, "OK" and the entry count, is kept; an unchanged start means
  // command 2 added no history entry.
  const std::string sent = sim_->Command("history").substr(0, 4);
  EXPECT_EQ(instance_.SendSpecialCmd(kKey, 2), 0);
  EXPECT_EQ(sim_->Command("history").substr(0, 4), sent) << "command 2 sends nothing";
}

TEST_P(StoppedRoad, FailuresGiveTheirCodesAndTheWalkGoesOn) {
  // The one FC 4 that fails is a parameter read. Read returns 0 for the whole image, yet the walk
  // goes on, so the later modules' bytes still arrive.
  ASSERT_TRUE(sim_->Ok("fault exception=2,fc=4,once"));
  uint8_t para[16] = {};
  EXPECT_EQ(instance_.WriteByte(kKey, 3, DRV_IMAGE_PARA, Bytes{1, 2, 3, 4}.data(), 0, 4), 1);
  EXPECT_EQ(instance_.Read(kKey, -1, DRV_IMAGE_PARA, para), 0) << "one part failed";
  EXPECT_TRUE(LogCapture::Has(Line("Cannot read. Parameters. Size: 4. ErrCode: -8002. Desc: [Modbus] Illegal data "
                                   "address. Check if data address or quantity is valid.")))
      << LogCapture::Dump();
  EXPECT_EQ(Hex(para + 8, 4), "01020304") << "the modules after the failure were read";

  // An exception code outside the named ones maps to -8015, with the number echoed in the text.
  ASSERT_TRUE(sim_->Ok("fault exception=11,fc=3,once"));
  uint8_t out[8] = {};
  EXPECT_EQ(instance_.Read(kKey, 2, DRV_IMAGE_OUTPUT, out), 0);
  EXPECT_TRUE(LogCapture::Has(Line("Cannot read. Output. Slot No: 2. ErrCode: -8015. Desc: [Modbus] Network "
                                   "adapter answered with exception 11.")))
      << LogCapture::Dump();

  ASSERT_TRUE(sim_->Ok("fault wrong-unit,fc=3,once"));
  EXPECT_EQ(instance_.Read(kKey, 4, DRV_IMAGE_OUTPUT, out), 0);
  EXPECT_TRUE(LogCapture::Has(Line("Cannot read. Output. Slot No: 4. ErrCode: -8007. Desc: [Modbus] Node address "
                                   "mismatches.")))
      << LogCapture::Dump();

  ASSERT_TRUE(sim_->Ok("fault silence,fc=15,once"));
  // A silent adapter gives a different time-out code per transport: -9119 on the serial line,
  // -9103 on both stream buses.
  const int timeout = GetParam() == Bus::Rtu ? -9119 : -9103;
  EXPECT_EQ(instance_.WriteByte(kKey, 2, DRV_IMAGE_OUTPUT, Bytes{0x0F}.data(), 0, 1), timeout);
  EXPECT_EQ(LogCapture::Matching("Cannot write. Output. Target IO: 2. ErrCode: " + std::to_string(timeout)).size(),
            1u)
      << LogCapture::Dump();
  // The fault was set with ",once", so the repeated write must succeed on the same instance.
  EXPECT_EQ(instance_.WriteByte(kKey, 2, DRV_IMAGE_OUTPUT, Bytes{0x0F}.data(), 0, 1), 1) << "the next call works";

  // Arguments the road has no register for.
  LogCapture::Clear();
  // DRV_IMAGE_STATUS (Src 5) has no register on this road; slot 0 has no inputs (its input size is
  // 0 in Entries); comm-init exists only for slot 0; parameters cannot be written to slot -1.
  EXPECT_EQ(instance_.Read(kKey, 0, DRV_IMAGE_STATUS, out), 0);
  EXPECT_TRUE(LogCapture::Has(Line("Unsupport argument. Src: 5. Func: VUSK_Read"))) << LogCapture::Dump();
  EXPECT_EQ(instance_.Read(kKey, 0, DRV_IMAGE_INPUT, out), 0);
  EXPECT_TRUE(LogCapture::Has(Line("Unsupport argument. lModID: COMM_NA. m_wIOSizeIn<=0. Func: ReadInput")));
  EXPECT_EQ(instance_.Read(kKey, 2, DRV_IMAGE_COMMINIT, out), 0);
  EXPECT_EQ(instance_.WriteByte(kKey, -1, DRV_IMAGE_PARA, out, 0, 2), 0);
  EXPECT_TRUE(LogCapture::Has(Line("Unsupport argument. lModID: COMM_NA_IOS. Func: WriteParas")));

  // A device the schedule knows and the driver object does not.
  EXPECT_EQ(instance_.SetDeviceProperty(6, "QMX-4101", "500\t0x4101,x"), 0);
  EXPECT_EQ(instance_.Read(6, 0, DRV_IMAGE_PARA, out), DRV_ERR_DEVICE);
  EXPECT_TRUE(LogCapture::Has("[Line]Device index argument is invalid.. Func: VUSK_Read")) << LogCapture::Dump();

  // Removed: gone from both.
  EXPECT_EQ(instance_.RemoveDevice(kKey), 1);
  EXPECT_TRUE(LogCapture::Has(Line("Device instance is removed. Name: QMX-4101."))) << LogCapture::Dump();
  EXPECT_EQ(instance_.Read(kKey, 0, DRV_IMAGE_PARA, out), 0);
}

TEST_P(StoppedRoad, AReplyThatComesTooLateIsNotTakenByTheNextCall) {
  // Later than the read time-out (RTU 300 ms, TCP 500 ms), earlier than twice it.
  const int delay = GetParam() == Bus::Rtu ? 400 : 700;
  ASSERT_TRUE(sim_->Ok("fault delay=" + std::to_string(delay) + ",fc=3,once"));
  uint8_t out[8] = {};
  EXPECT_EQ(instance_.Read(kKey, 2, DRV_IMAGE_OUTPUT, out), 0);
  // The output is changed after the failed read, so a stale reply would carry the old value
  // instead of 0x77.
  ASSERT_TRUE(sim_->Ok("set output 2 77"));
  LogCapture::Clear();
  // The next call opens a channel of its own; its first request (the mode
  // register) must not be answered by the late reply.
  ASSERT_EQ(instance_.Read(kKey, 2, DRV_IMAGE_OUTPUT, out), 1) << LogCapture::Dump();
  EXPECT_EQ(out[0], 0x77);
  // No log line may mention ImgMode, the name in the mode-change message checked above.
  EXPECT_TRUE(LogCapture::Matching("ImgMode").empty()) << LogCapture::Dump();
}

INSTANTIATE_TEST_SUITE_P(Buses, StoppedRoad, ::testing::Values(Bus::Tcp, Bus::Udp, Bus::Rtu),
                         [](const ::testing::TestParamInfo<Bus>& info) {
                           return info.param == Bus::Tcp ? "Tcp" : (info.param == Bus::Udp ? "Udp" : "Rtu");
                         });

// The same fixture, instantiated for Tcp and Udp only.
class StoppedRoadTcp : public StoppedRoad {};

TEST_P(StoppedRoadTcp, ModuleParametersOfThe8040GoThroughTheCommandRegisterOverTcpOnly) {
  const auto entries = Entries(0x8040);
  ASSERT_EQ(instance_.SetModuleList(kKey, entries.data(), static_cast<int>(entries.size())), 1);
  ASSERT_TRUE(sim_->Ok("history clear"));
  EXPECT_EQ(instance_.WriteByte(kKey, 3, DRV_IMAGE_PARA, Bytes{1, 2, 3, 4}.data(), 0, 4), 1) << LogCapture::Dump();
  const std::string history = History();
  // With the 0x8040 adapter over TCP, the parameter write is framed by two FC 16 writes to 0x111A.
  // Over UDP, history holds exactly the one write to 0x2051.
  if (GetParam() == Bus::Tcp) {
    EXPECT_NE(history.find(Entry(16, 0x111A, 1) + " " + Entry(16, 0x2051, 2) + " " + Entry(16, 0x111A, 1)),
              std::string::npos)
        << history;
  } else {
    EXPECT_EQ(history, "OK 1 " + Entry(16, 0x2051, 2));
  }
}

TEST_P(StoppedRoadTcp, AChannelThatCannotOpenAndAnOfflineChannel) {
  // Nothing listens on loopback port 1, so opening fails. One failure line and one ReadInput line
  // are logged, not repeated.
  ASSERT_EQ(instance_.SetChannelProperty("Line", "TCP\t127.0.0.1,1,200,,,,"), 1);
  uint8_t buffer[16] = {};
  EXPECT_EQ(instance_.Read(kKey, -1, DRV_IMAGE_INPUT, buffer), 0);
  EXPECT_EQ(LogCapture::Matching("[Line] Open connection is failed. Because Ethernet Error.").size(), 1u)
      << LogCapture::Dump();
  EXPECT_EQ(LogCapture::Matching("Func: ReadInput").size(), 1u);

  // The Offline bus type refuses both the read and the write, one line each.
  ASSERT_EQ(instance_.SetChannelProperty("Line", "Offline\t"), 1);
  LogCapture::Clear();
  EXPECT_EQ(instance_.Read(kKey, -1, DRV_IMAGE_INPUT, buffer), 0);
  EXPECT_EQ(instance_.WriteByte(kKey, 2, DRV_IMAGE_OUTPUT, buffer, 0, 1), 0);
  EXPECT_EQ(LogCapture::Matching("[Line]Communication drive does not supprt online functions").size(), 2u)
      << LogCapture::Dump();
}

INSTANTIATE_TEST_SUITE_P(Buses, StoppedRoadTcp, ::testing::Values(Bus::Tcp, Bus::Udp),
                         [](const ::testing::TestParamInfo<Bus>& info) {
                           return info.param == Bus::Tcp ? "Tcp" : "Udp";
                         });

// Stations of the other model families, over TCP.
class ModelRoad : public ::testing::Test {
protected:
  void SetUp() override {
    DriverLibrary::Get().SetCallback(&LogCapture::Callback);
    DriverLibrary::Get().SetSwitches(1, 1, 1, 1);
  }
  void TearDown() override {
    sim_.reset();
    DriverLibrary::Get().SetCallback(nullptr);
    DriverLibrary::Get().SetSwitches(0, 0, 0, 0);
  }
  // Each test starts its own station and registers it with adapter code 1 and unit 1. ASSERT
  // failures here only return from Start, so the caller continues after them.
  void Start(const std::string& model, const std::string& modules, const std::vector<ModuleListEntry>& entries) {
    sim_ = std::make_unique<SimulatorProcess>(
        std::vector<std::string>{"--model", model, "--modules", modules, "--freeze", "--tcp", "127.0.0.1:0"});
    ASSERT_TRUE(sim_->Start()) << sim_->error();
    const std::string channel = "TCP\t127.0.0.1," + std::to_string(sim_->port()) + ",500,,,,";
    ASSERT_EQ(instance_.SetChannelProperty("M", channel.c_str()), 1);
    ASSERT_EQ(instance_.SetDeviceProperty(kKey, model.c_str(), "500\t1,1"), 1);
    ASSERT_EQ(instance_.SetModuleList(kKey, entries.data(), static_cast<int>(entries.size())), 1);
    ASSERT_TRUE(sim_->Ok("history clear"));
    LogCapture::Clear();
  }

  std::unique_ptr<SimulatorProcess> sim_;
  DriverInstance instance_;
};

TEST_F(ModelRoad, AFixedIoAdapterKeepsItsOwnChannelsAheadOfTheStatusWord) {
  Start("DM-T640", "DI8,DO8",
        {{1, "NA", "My DM", 0, "", "", 18, 12, ""},
         {0x1108, "IO", "DI8", 2, "", "", 1, 0, "DI,8,1,0,8,0,3,DI,1"},
         {0x2108, "IO", "DO8", 2, "", "", 0, 1, "DO,8,0,1,0,8,4,DO,2"}});
  // The adapter's own 18 input bytes are slot 0 and come first; DI8's C3 follows, 19 bytes in both
  // modes.
  const std::string own = "0102030405060708090A0B0C0D0E0F101112";
  ASSERT_TRUE(sim_->Ok("input 0 " + own));
  ASSERT_TRUE(sim_->Ok("input 1 C3"));
  for (const char* mode : {"mode 0 0", "mode 2 0"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(sim_->Ok(mode));
    uint8_t in[32] = {};
    ASSERT_EQ(instance_.Read(kKey, -1, DRV_IMAGE_INPUT, in), 1) << LogCapture::Dump();
    EXPECT_EQ(Hex(in, 19), own + "C3");
  }
  EXPECT_EQ(instance_.WriteByte(kKey, 2, DRV_IMAGE_OUTPUT, Bytes{0x81}.data(), 0, 1), 1) << LogCapture::Dump();
  EXPECT_EQ(sim_->Command("get output 2"), "OK 81");
  // Slot 2's coils start at 0x1060 = 4192.
  EXPECT_NE(sim_->Command("history").find("T/01/0F/1060/0008"), std::string::npos) << "coil 4192";
}

TEST_F(ModelRoad, ASplitAdapterReadsAndWritesEachClassAtItsBase) {
  Start("KA-4470", "DI8,AI2,DO8,AO2",
        {{1, "NA", "KA-4470", 0, "", "", 0, 0, ""},
         {0x1108, "IO", "Left", 2, "", "", 1, 0, "DI,8,1,0,8,0,3,DI,1"},
         {0x3102, "IO", "Middle", 2, "", "", 4, 0, "AI,A,16,0,32,0,5,AI,2"},
         {0x2108, "IO", "Right", 2, "", "", 0, 1, "DO,8,0,1,0,8,4,DO,3"},
         {0x4102, "IO", "Far", 2, "", "", 0, 4, "AO,A,0,16,0,32,6,AO,4"}});
  ASSERT_TRUE(sim_->Ok("input 1 3C"));
  ASSERT_TRUE(sim_->Ok("input 2 11223344"));
  uint8_t in[8] = {};
  ASSERT_EQ(instance_.Read(kKey, -1, DRV_IMAGE_INPUT, in), 1) << LogCapture::Dump();
  // The inputs of slots 1 and 2 are packed back to back: 3C, then 11223344.
  EXPECT_EQ(Hex(in, 5), "3C11223344");
  EXPECT_EQ(instance_.WriteByte(kKey, 3, DRV_IMAGE_OUTPUT, Bytes{0x42}.data(), 0, 1), 1);
  EXPECT_EQ(instance_.WriteByte(kKey, 4, DRV_IMAGE_OUTPUT, Bytes{0xAA, 0xBB, 0xCC, 0xDD}.data(), 0, 4), 1);
  EXPECT_EQ(sim_->Command("get output 3"), "OK 42");
  EXPECT_EQ(sim_->Command("get output 4"), "OK AABBCCDD");
  const std::string history = sim_->Command("history");
  // This adapter keeps each class at its own base: inputs are read by FC 4 at 0x8000, and DO and
  // AO coils are written at 0x8800 and 0x0800 (0x20 = 32 coils for 4 bytes).
  EXPECT_NE(history.find("T/01/04/8000/0001"), std::string::npos) << history;
  EXPECT_NE(history.find("T/01/0F/8800/0008"), std::string::npos) << history;
  EXPECT_NE(history.find("T/01/0F/0800/0020"), std::string::npos) << history;
}

TEST_F(ModelRoad, AModuleOutputWriteSendsItsWholeByteAndAShortParameterBlockIsPadded) {
  Start("QMX-4101", "DO4", {{0x4101, "NA", "Station", 0, "", "", 0, 0, ""},
                            {0x2104, "IO", "DO4", 2, "", "", 0, 1, "NDO,8,0,1,0,4,4,DO,1"}});
  EXPECT_EQ(instance_.WriteByte(kKey, 1, DRV_IMAGE_OUTPUT, Bytes{0x05}.data(), 0, 1), 1) << LogCapture::Dump();
  // The DO4 module has 4 outputs, but the write covers 8 coils from 0x1000, its whole byte.
  EXPECT_NE(sim_->Command("history").find("T/01/0F/1000/0008"), std::string::npos) << sim_->Command("history");
  const Bytes one = {0x7E};
  // One byte for a 2-byte parameter block arrives as 007E: zero-padded, high byte first.
  EXPECT_EQ(instance_.WriteByte(kKey, 1, DRV_IMAGE_PARA, one.data(), 0, 1), 1) << LogCapture::Dump();
  EXPECT_EQ(sim_->Command("get para 1"), "OK 007E") << "zero-padded, high byte first on the wire";
}

TEST_F(ModelRoad, AdaptersThatAnswerTheirModeRegistersThemselves) {
  const char* block = "InputMode,Unsigned16,1\tWatchdogTime,Unsigned16,1\tDipSwitch,ByteArea,2";
  Start("KA-4512", "DI8", {{1, "NA", "KA-4512", 0, block, "", 0, 0, ""},
                           {0x1108, "IO", "DI8", 2, "", "", 1, 0, "DI,8,1,0,8,0,3,DI,1"}});
  ASSERT_TRUE(sim_->Ok("mode 0 0"));
  uint8_t comm[6] = {};
  ASSERT_EQ(instance_.Read(kKey, 0, DRV_IMAGE_COMMINIT, comm), 1) << LogCapture::Dump();
  // The first two fields read InputMode 2 and watchdog 0 although the simulator's mode was set to
  // 0. The history shows only one FC 4 read at 0x1101.
  EXPECT_EQ(Hex(comm, 4), "02000000") << "answered without the bus";
  EXPECT_EQ(sim_->Command("history"), "OK 1 T/01/04/1101/0001");
}

}  // namespace
}  // namespace tessivar
