// The texts the main program hands to the driver: the channel property,
// the device property and the module list with its Init-CommBlock, parsed
// through the instance as drvSetChannelProperty, drvSetDeviceProperty and
// drvSetModuleList do, refusals with the lines that say why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Utility.h"
#include "driver/device_record.h"
#include "driver/driver_instance.h"
#include "driver/driver_library.h"
#include "driver/modbus_driver.h"
#include "tests/driver/log_capture.h"

namespace tessivar {
namespace {

using qmx::test::LogCapture;

// Fixture that sends the driver library's log lines to LogCapture with all four switches set to 1,
// so each test can check a refusal by its exact logged line; it holds one DriverInstance whose
// driver must be a ModbusDriver.
class DriverTexts : public ::testing::Test {
protected:
  // The callback and switches are set before Clear, so lines left over from an earlier test never
  // count; the dynamic_cast yields null and fails the test if the instance's driver is any other
  // type.
  void SetUp() override {
    DriverLibrary::Get().SetCallback(&LogCapture::Callback);
    DriverLibrary::Get().SetSwitches(1, 1, 1, 1);
    LogCapture::Clear();
    driver_ = dynamic_cast<ModbusDriver*>(&instance_.Driver());
    ASSERT_NE(driver_, nullptr);
  }
  // The callback goes back to null and the switches to 0, so the library singleton stops calling
  // into LogCapture once the test is over.
  void TearDown() override {
    DriverLibrary::Get().SetCallback(nullptr);
    DriverLibrary::Get().SetSwitches(0, 0, 0, 0);
  }
  // Looks a device up by its key written as decimal text; a missing device fails the expectation,
  // and the record returned is then a default-constructed one.
  DeviceRecord Record(DeviceKey key) {
    DeviceRecord d;
    EXPECT_TRUE(driver_->Device(std::to_string(key), &d));
    return d;
  }

  // Kept for a whole test, so what earlier calls set (the comm type, the TCP and serial blocks,
  // the devices) is still there for later ones.
  DriverInstance instance_;
  ModbusDriver* driver_ = nullptr;
};

// Each case gets a fresh DriverInstance, so a refused text is checked against the starting comm
// type, which stays kCommOffline.
TEST_F(DriverTexts, ChannelPropertiesAndTheirRefusals) {
  struct Case {
    const char* text;
    int result;
    int commType;
    const char* refusal;  // the whole logged line, or null
  };
  const Case cases[] = {
      {"tcp\t10.0.0.7,,,,,,", 1, kCommTcp, nullptr},
      {"UDP\t,,,,,,1", 1, kCommUdp, nullptr},
      {"RS485\t3, 19200, 8, EVENPARITY, 0, 1000", 1, kCommRs485, nullptr},
      {"Offline\t", 1, kCommOffline, nullptr},
      {"CAN\t1,2", 0, kCommOffline, "[L]Invalid BusType. Contact the dealer. BusType: CAN."},
      {"TCP\t10.0.0.7,502", 0, kCommOffline,
       "[L]Parameter count of TcpCommSetting does not 7. Contact the dealer. CommPara: 10.0.0.7,502."},
      {"RS232C\t1,9600,8,NOPARITY,1", 0, kCommOffline,
       "[L]Parameter count of SerialCommSetting does not 6. Contact the dealer. CommPara: 1,9600,8,NOPARITY,1."},
      {"TCP\t10.0.0.7,5o2,,,,,", 0, kCommOffline,
       "[L]Field 2 of TcpCommSetting is not a number. Contact the dealer. CommPara: 10.0.0.7,5o2,,,,,."},
      // The dialogs offer one and a half stop bits: one is sent.
      {"RS485\t1,9600, 8, NOPARITY, 1.5,500", 1, kCommRs485, nullptr},
      {"RS232C\t1,9600,8,EVENPARTY,1,500", 0, kCommOffline,
       "[L]Field 4 of SerialCommSetting is not a parity name. Contact the dealer. CommPara: 1,9600,8,EVENPARTY,1,500."},
      {"RS232C\t1,9600,8,NOPARITY,1,5OO", 0, kCommOffline,
       "[L]Field 6 of SerialCommSetting is not a number. Contact the dealer. CommPara: 1,9600,8,NOPARITY,1,5OO."},
  };
  for (const Case& c : cases) {
    DriverInstance instance;
    auto& driver = dynamic_cast<ModbusDriver&>(instance.Driver());
    LogCapture::Clear();
    // SetChannelProperty returns 1 when the text is taken and 0 when it is refused; "L" is the
    // name that opens every logged line in brackets.
    EXPECT_EQ(instance.SetChannelProperty("L", c.text), c.result) << c.text;
    EXPECT_EQ(driver.CommType(), c.commType) << c.text;
    if (c.refusal) {
      EXPECT_TRUE(LogCapture::Has(c.refusal)) << LogCapture::Dump();
    } else {
      // A text that is taken must log nothing at all, not even a warning.
      EXPECT_TRUE(LogCapture::Lines().empty()) << LogCapture::Dump();
    }
  }
}

// Empty TCP fields take the defaults: port 502, a 250 ms timeout, local port 4322, 5 for the fifth
// field, a 10 s reconnect period, with broadcast and socket type 0.
TEST_F(DriverTexts, SettingsBlocksTakeTheirFieldsOrTheDefaults) {
  ASSERT_EQ(instance_.SetChannelProperty("L", "TCP\t10.0.0.7,,,,,,"), 1);
  TcpCommSetting t = driver_->TcpSetting();
  EXPECT_EQ(t.ipAddress, "10.0.0.7");
  EXPECT_EQ(t.port, 502);
  EXPECT_EQ(t.timeoutMs, 250);
  EXPECT_EQ(t.localPort, 4322);
  EXPECT_EQ(t.field5Value, 5);
  EXPECT_EQ(t.reconnectPeriodS, 10);
  EXPECT_EQ(t.broadcast, 0);
  EXPECT_EQ(t.socketType, 0);

  ASSERT_EQ(instance_.SetChannelProperty("L", "UDP\t,1502,300,5000,6,20,1"), 1);
  t = driver_->TcpSetting();
  EXPECT_EQ(t.ipAddress, "127.0.0.1");
  EXPECT_EQ(t.socketType, 1) << "a stream connection like TCP, with its own code";
  EXPECT_EQ(t.port, 1502);
  EXPECT_EQ(t.field7Value, 1);
  EXPECT_EQ(t.broadcast, 0);

  // EVENPARITY gives parity code 2 and a stop-bit field of 0 gives code 0; secondTimeoutMs is not
  // in the text, so its 500 is the default.
  ASSERT_EQ(instance_.SetChannelProperty("L", "RS485\t3,19200,8,EVENPARITY,0,1000"), 1);
  const SerialCommSetting s = driver_->SerialSetting();
  EXPECT_EQ(s.comPort, 3);
  EXPECT_EQ(s.baudRate, 19200);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.parityCode, 2);
  EXPECT_EQ(s.stopBitsCode, 0);
  EXPECT_EQ(s.timeoutMs, 1000);
  EXPECT_EQ(s.secondTimeoutMs, 500);
  // The TCP block keeps what it had; a refused text changes nothing.
  EXPECT_EQ(driver_->TcpSetting().port, 1502);
  // Two fields instead of 7 are refused, so the comm type stays RS485 and the TCP block still
  // holds the UDP address and port.
  EXPECT_EQ(instance_.SetChannelProperty("L", "TCP\t1.2.3.4,5"), 0);
  EXPECT_EQ(driver_->CommType(), kCommRs485);
  EXPECT_EQ(driver_->TcpSetting().ipAddress, "127.0.0.1");
}

// A device text is a number, a tab, then "product code,node"; the product code may be hex or
// decimal (0x4101 is 16641), and spaces after the comma are allowed.
TEST_F(DriverTexts, DevicePropertiesAndTheirRefusals) {
  ASSERT_EQ(instance_.SetChannelProperty("L", "RS485\t3,9600,8,NOPARITY,0,500"), 1);
  struct Case {
    const char* text;
    int result;
    const char* refusal;
  };
  const Case cases[] = {
      {"500\t0x4101,7", 1, nullptr},
      {"500\t16641, 7", 1, nullptr},
      {"500\t", 0, "[L]Invalid device parameter. Contact the dealer. Property: ."},
      {"500\t4101", 0, "[L]Invalid device parameter. Contact the dealer. Property: 4101."},
      {"500\t,3", 0, "[L]device Communication id is empty. Contact the dealer."},
      // Not a number: never node 0, the broadcast address of the line.
      {"500\t0x4101,abc", 0, "[L]Invalid node address. Contact the dealer. Property: 0x4101,abc."},
      {"500\t0x4101,", 0, "[L]Invalid node address. Contact the dealer. Property: 0x4101,."},
      {"500\t0x4101,300", 0, "[L]Invalid node address. Contact the dealer. Property: 0x4101,300."},
      {"500\tQMX,1", 0, "[L]Invalid device Communication id. Contact the dealer. Property: QMX,1."},
  };
  // Each case takes a new key, so a refused key is never already present; after a refusal the same
  // key must then be taken with a good text, which shows the refusal left no half-made record
  // behind.
  DeviceKey key = 100;
  for (const Case& c : cases) {
    LogCapture::Clear();
    EXPECT_EQ(instance_.SetDeviceProperty(++key, "QMX-4101", c.text), c.result) << c.text;
    if (c.refusal) {
      EXPECT_TRUE(LogCapture::Has(c.refusal)) << LogCapture::Dump();
      // A null record pointer asks Device only whether the key exists.
      EXPECT_FALSE(driver_->Device(std::to_string(key), nullptr));
      EXPECT_EQ(instance_.SetDeviceProperty(key, "QMX-4101", "500\t0x4101,7"), 1) << "corrected after " << c.text;
    } else {
      const DeviceRecord d = Record(key);
      EXPECT_EQ(d.productCode, 0x4101);
      EXPECT_EQ(d.node, 7);
      // The serial block's slave address follows the node of the device just taken.
      EXPECT_EQ(driver_->SerialSetting().slaveAddress, 7);
    }
  }
  // A TCP adapter is added without a node address: unit id 0, not a refusal.
  ASSERT_EQ(instance_.SetChannelProperty("L", "TCP\t127.0.0.1,,,,,,"), 1);
  EXPECT_EQ(instance_.SetDeviceProperty(++key, "QMX-4101", "500\t0x4101,"), 1);
  EXPECT_EQ(Record(key).node, 0);
  EXPECT_EQ(instance_.SetDeviceProperty(++key, "QMX-4101", "500\t0x4101,abc"), 0);
}

// The model name picks the special registers: KA-4512 has SerialconnectionMethod and KA-4511 has
// not, GatewayAddress sits at 0x1604 for KA-4512 and at 0x1052 for QMX-4101, and QMX-4101 carries
// 23 specials with no RTC.
TEST_F(DriverTexts, SpecialRegistersAndOwnChannelsFollowTheModel) {
  auto has = [this](DeviceKey key, const char* name) { return Record(key).Special(name) != nullptr; };
  ASSERT_EQ(instance_.SetChannelProperty("L", "TCP\t127.0.0.1,,,,,,"), 1);
  ASSERT_EQ(instance_.SetDeviceProperty(1, "KA-4511", "500\t1,1"), 1);
  ASSERT_EQ(instance_.SetDeviceProperty(2, "KA-4512", "500\t1,1"), 1);
  ASSERT_EQ(instance_.SetDeviceProperty(3, "QMX-4101", "500\t1,1"), 1);
  ASSERT_EQ(instance_.SetDeviceProperty(4, "dm-t640", "500\t1,1"), 1);
  EXPECT_FALSE(has(1, "SerialconnectionMethod"));
  EXPECT_TRUE(has(2, "SerialconnectionMethod"));
  EXPECT_EQ(Record(2).Special("GatewayAddress")->address, 0x1604);
  EXPECT_EQ(Record(3).Special("GatewayAddress")->address, 0x1052);
  EXPECT_FALSE(has(3, "RTC"));
  EXPECT_EQ(Record(3).specials.size(), 23u);

  // dm-t640, in lower case, is a fixed-I/O model: it brings 22 own input and output channels, an
  // input word base of 9 and an output bit base of 4192.
  const DeviceRecord fixed = Record(4);
  EXPECT_EQ(fixed.ownInputs.size() + fixed.ownOutputs.size(), 22u);
  EXPECT_EQ(fixed.inputWordBase, 9);
  EXPECT_EQ(fixed.outputBitBase, 4192);

  // The label of the module list's adapter entry does not change the model.
  const ModuleListEntry adapter{1, "NA", "KA-4511 my pump station", 0, "", "", 0, 0, ""};
  ASSERT_EQ(instance_.SetModuleList(3, &adapter, 1), 1);
  EXPECT_EQ(Record(3).model, "QMX-4101");
  EXPECT_EQ(Record(3).name, "KA-4511 my pump station");
}

TEST_F(DriverTexts, TheInitCommBlockNamesKnownRegistersWithTheirTypeAndSize) {
  ASSERT_EQ(instance_.SetChannelProperty("L", "TCP\t127.0.0.1,,,,,,"), 1);
  ASSERT_EQ(instance_.SetDeviceProperty(1, "QMX-4101", "500\t1,1"), 1);
  // Each call replaces device 1's module list with a single adapter entry that carries the given
  // Init-CommBlock, then returns the record. The block is tab-separated entries of name, type and
  // count.
  auto block = [this](const char* text) {
    const ModuleListEntry adapter{1, "NA", "QMX-4101", 4, text, "", 0, 0, ""};
    LogCapture::Clear();
    EXPECT_EQ(instance_.SetModuleList(1, &adapter, 1), 1);
    return Record(1);
  };
  // Two ByteArea entries of 2 each make a 4-byte CommInit image, with BusStatus at offset 0 and
  // FieldPwrStatus at 2; the PARA image is 4 bytes as well.
  DeviceRecord d = block("BusStatus,ByteArea,2\tFieldPwrStatus,ByteArea,2");
  ASSERT_EQ(d.commInit.size(), 2u);
  EXPECT_EQ(d.images[DRV_IMAGE_COMMINIT].size(), 4u);
  EXPECT_EQ(d.statusOffset, 0);
  EXPECT_EQ(d.fieldPowerOffset, 2);
  EXPECT_EQ(d.images[DRV_IMAGE_PARA].size(), 4u);

  // The second entry is refused, so only WatchdogTime is kept. SetModuleList still returns 1, and
  // this logged line has a space after "[L]".
  const char* bad = "WatchdogTime,Unsigned16,1\tInputMode,Unsigned16,2\tOutputMode,Unsigned16,1";
  d = block(bad);
  ASSERT_EQ(d.commInit.size(), 1u) << "the entries before the bad one stay";
  EXPECT_EQ(d.commInit[0].name, "WatchdogTime");
  EXPECT_TRUE(LogCapture::Has(std::string("[L] Invalid Init-CommBlock. Contact the dealer. Block: ") + bad + "."))
      << LogCapture::Dump();
  // An empty block clears the entries; with no BusStatus entry the status offset is -1.
  d = block("");
  EXPECT_TRUE(d.commInit.empty());
  EXPECT_EQ(d.statusOffset, -1);
}

TEST_F(DriverTexts, AModuleListThatCannotBeLaidOutLeavesTheDeviceAsItWas) {
  ASSERT_EQ(instance_.SetChannelProperty("L", "TCP\t127.0.0.1,,,,,,"), 1);
  ASSERT_EQ(instance_.SetDeviceProperty(1, "QMX-4101", "500\t1,1"), 1);
  // The adapter entry is not counted as a module, so this two-entry list leaves one module on the
  // record.
  const ModuleListEntry good[] = {{0x4101, "NA", "QMX-4101", 4, "", "", 0, 0, ""},
                                  {0x1808, "IO", "QMX-1808", 2, "", "", 1, 0, "NDI,8,1,0,8,0,3,DI,1"}};
  ASSERT_EQ(instance_.SetModuleList(1, good, 2), 1);
  ASSERT_EQ(Record(1).modules.size(), 1u);
  struct Case {
    const char* line;
    const char* reason;
  };
  // Each bad line is the middle of three entries. The list is refused with 0, the log names the
  // module and the reason, and the module count stays at the one from the good list, so the third
  // entry is not taken either.
  const Case cases[] = {
      {"NDI,8,0,0,8,0,3,DI,1", "a module with bits has channels of 0 bits"},
      {"NDI,8,1,0,8,0,3,DI", "the module line has fewer than 9 fields"},
      {"NDI,8,1,0,eight,0,3,DI,1", "field 5 of the module line is not a number"},
  };
  for (const Case& c : cases) {
    const ModuleListEntry list[] = {good[0], {0x1808, "IO", "Inputs", 2, "", "", 1, 0, c.line},
                                    {0x1808, "IO", "More", 2, "", "", 1, 0, "NDI,8,1,0,8,0,3,DI,2"}};
    LogCapture::Clear();
    EXPECT_EQ(instance_.SetModuleList(1, list, 3), 0) << c.line;
    EXPECT_TRUE(LogCapture::Has(StrFormat("[L] Invalid module line. Contact the dealer. Module: Inputs. Reason: %s. "
                                          "Line: %s.",
                                          c.reason, c.line)))
        << LogCapture::Dump();
    EXPECT_EQ(Record(1).modules.size(), 1u);
  }
  EXPECT_EQ(instance_.SetModuleList(99, good, 2), 0) << "no schedule entry";
}

// The model families decide the image layout and the local answers: by the
// whole name, or by its first 7 characters, in exact case or not.
TEST(ModelFamilies, AreToldByTheWholeNameOrItsHead) {
  struct Case {
    const char* model;
    bool fixedIo, split, localAnswers;
  };
  // By these cases, a fixed-I/O model is DM-T640 or dm2-t640 as the whole name in any case, and a
  // longer name such as DM-T6400 is not. Local answers come with KA-4511 or KA-4513 followed by
  // anything, in exact case only. An empty name is in no family.
  const Case cases[] = {
      {"DM-T640", true, false, false},      {"dm2-t640", true, false, false},
      {"DM-T6400", false, false, false},    {"KA-4470", false, true, false},
      {"KA-4470-R2", false, true, false},   {"ka-4470", false, false, false},
      {"kX-4470 rev", false, true, false},  {"KX-447", false, false, false},
      {"KA-4511", false, false, true},      {"KA-4513 x", false, false, true},
      {"ka-4511", false, false, false},     {"QMX-4101", false, false, false},
      {"", false, false, false},
  };
  // SCOPED_TRACE adds the model name to any failure inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(IsFixedIoModel(c.model), c.fixedIo);
    EXPECT_EQ(IsSplitModel(c.model), c.split);
    EXPECT_EQ(HasLocalAnswers(c.model), c.localAnswers);
  }
}

}  // namespace
}  // namespace tessivar
