// The messenger's decisions without a window: the checks and the request
// built from the fields, the reply formats, the built-in message files
// shipped in the program folder, the serial settings text, the Address Map
// window's lines; and one Send of every function code against the simulator
// over TCP and over an RS485 pty line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "driver/records.h"
#include "driver/messenger.h"
#include "tests/support/test_support.h"
#include "tools/simulator/testing/simulator_process.h"

namespace {

using namespace tessivar::windows;
using tessivar::SerialCommSetting;
using tessivar::TcpCommSetting;
using Bytes = std::vector<uint8_t>;

// Builds a request from the fields with the messenger's TCP and serial defaults; the settings are
// local, so the caller sees only the check result and the request.
MessengerCheck Build(MessengerFields f, MessengerRequest& r) {
  TcpCommSetting tcp = MessengerTcpDefaults();
  SerialCommSetting serial = MessengerSerialDefaults();
  return BuildMessengerRequest(f, r, tcp, serial);
}

// Sets only the function index, quantity and send data. Every other field keeps its
// MessengerFields default, and the tests here rely on those defaults passing every other check.
MessengerFields Fields(int index, const std::string& quantity, const std::string& data) {
  MessengerFields f;
  f.functionIndex = index;
  f.quantity = quantity;
  f.sendData = data;
  return f;
}

// A send that is short is filled with zeros and a long one is cut to the function's byte count.
// For index 6 with quantity 2, "ABCD" becomes AB CD 00 00, and for index 8, five bytes are cut to
// four. For index 7 the quantity counts bits, so 32 gives four bytes and 24 gives three, reordered
// as the table shows.
TEST(MessengerRequest, SendDataAreFittedToTheFunctionsByteCount) {
  // wire is the data the request carries, quantitySent its quantity, and expectedReply the reply
  // length awaited. For index 2 with quantity 3 that is 6, two bytes for each of the three.
  struct Case {
    int index;
    std::string quantity, data;
    Bytes wire;
    uint16_t quantitySent;
    int expectedReply;
  } cases[] = {
      {4, "", "FF", {0xFF, 0x00}, 0, 2},
      {4, "", "0000", {0x00, 0x00}, 0, 2},
      {5, "", "12", {0x12, 0x00}, 0, 2},
      {6, "2", "ABCD", {0xAB, 0xCD, 0x00, 0x00}, 2, 4},
      {8, "2", "1234", {0x12, 0x34, 0x00, 0x00}, 2, 2},
      {8, "2", "11 22 33 44 55", {0x11, 0x22, 0x33, 0x44}, 2, 2},
      {7, "32", "11223344", {0x22, 0x11, 0x44, 0x33}, 32, 2},
      {7, "24", "AABBCC", {0xAA, 0xCC, 0xBB}, 24, 2},
      {2, "3", "ZZ", {}, 3, 6},  // a read ignores the send data
      {0, "9", "", {}, 9, 2},
  };
  for (const Case& c : cases) {
    MessengerRequest r;
    // The index and data are streamed so a failing row can be told from the others.
    ASSERT_TRUE(Build(Fields(c.index, c.quantity, c.data), r).ok()) << c.index << " " << c.data;
    EXPECT_EQ(r.data, c.wire) << c.index << " " << c.data;
    EXPECT_EQ(r.quantity, c.quantitySent) << c.index;
    EXPECT_EQ(r.expectedReply, c.expectedReply) << c.index;
  }
}

// Each case changes one default field and expects both the exact message and the field it names.
// Slave ID limits differ by protocol: 248 is refused on a serial line and 256 over TCP.
TEST(MessengerRequest, EachRefusalNamesItsField) {
  // Takes a lambda that edits a default MessengerFields and returns the edited copy. The generic
  // parameter accepts each case's own lambda type.
  auto with = [](auto change) {
    MessengerFields f;
    change(f);
    return f;
  };
  struct Case {
    MessengerFields fields;
    std::string message;
    // The field the refusal points at, one of the kField constants.
    int field;
  } cases[] = {
      {with([](MessengerFields& f) { f.comPort = " "; }), "Fill in a COM Port.", kFieldComPort},
      {with([](MessengerFields& f) { f.protocol = 1; f.ipAddress = "192.168.0"; }),
       "Input a IP Address or Check IP Address format.", kFieldIp},
      {with([](MessengerFields& f) { f.slaveId = "-1"; }), "Slave ID must be greater than 0.", kFieldSlave},
      // 248..255 are reserved on a serial line; over TCP the unit byte ends
      // at 255.
      {with([](MessengerFields& f) { f.slaveId = "248"; }), "Slave ID must be 247 or less.", kFieldSlave},
      {with([](MessengerFields& f) { f.protocol = 1; f.ipAddress = "192.168.0.1"; f.slaveId = "256"; }),
       "Slave ID must be 255 or less.", kFieldSlave},
      {with([](MessengerFields& f) { f.address = "12  34"; }), "Check if address is valid hex format.",
       kFieldAddress},
      {with([](MessengerFields& f) { f.address = "10000"; }), "Check if address is valid hex format.",
       kFieldAddress},
      {with([](MessengerFields& f) { f.quantity = "0"; }), "Quantity must be greater than 1.", kFieldQuantity},
      {Fields(8, "65", "00"), "Quantity is too large for one request.", kFieldQuantity},
      {Fields(8, "1", "GG"), "Check if send data is valid hex format.", kFieldSendData},
      {Fields(4, "", "0001"), "The send data of 5 function must have 'FF00' or '0000'", kFieldSendData},
      {with([](MessengerFields& f) { f.serialSettings = "9600, 8, None, 1"; }),
       "The serial settings \"9600, 8, None, 1\" are not \"baud, data, parity, stop\", as \"9600, 8, NOPARITY, 1\".",
       kFieldSerial},
  };
  for (const Case& c : cases) {
    MessengerRequest r;
    // The message is printed with a field mismatch, because the field alone does not say which
    // case failed.
    const MessengerCheck check = Build(c.fields, r);
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.field, c.field) << c.message;
  }
}

// The reply 00 01 00 02 FF FF reads as the words 1, 2 and 65535. Swapped, the first word becomes
// 01 00, which is 256. Trim drops that many leading bytes, so "4" leaves FF FF. A trim equal to or
// beyond the length shows nothing. ASCII stops at the zero byte, giving "ABC".
TEST(MessengerReply, TheSevenFormatsSwapAndTrim) {
  const Bytes reply = {0x00, 0x01, 0x00, 0x02, 0xFF, 0xFF};
  const Bytes text = {'A', 'B', 'C', 0, 'D', 0x80};
  struct Case {
    const Bytes* bytes;
    int format;
    bool swap;
    std::string trim, shown;
  } cases[] = {
      {&reply, kWordUnsigned, false, "", " 1 2 65535"},
      {&reply, kWordSigned, false, "", " 1 2 -1"},
      {&reply, kWordUnsigned, true, "", " 256 512 65535"},
      {&reply, kWordHex, false, "", " 0001 0002 FFFF "},
      {&reply, kByteHex, false, "2", " 00 02 FF FF "},
      {&reply, kByteDec, false, "4", " 255 255"},
      {&reply, kByteBit, true, "", " 00000001 00000000 00000010 00000000 11111111 11111111"},
      {&text, kAscii, false, "", " ABC"},
      {&reply, kWordHex, false, "6", ""},
      {&reply, kWordHex, false, "600", ""},  // beyond the reply: nothing to show
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatReply(c.bytes->data(), static_cast<int>(c.bytes->size()), c.format, c.swap, c.trim), c.shown)
        << c.format << " trim " << c.trim;
}

TEST(BuiltInMessages, ARowIsTakenOnlyWhenEveryFieldIsInItsRange) {
  // Hex digits for one byte more than kMaxRequestData, which is just past the send-data limit.
  const std::string longData(2 * kMaxRequestData + 2, 'A');
  std::string wideName;
  // The row with this name is taken and one more character is refused, so the limit counts
  // characters rather than bytes.
  for (size_t i = 0; i < kBuiltInMessageNameLimit; ++i) wideName += "\xC3\xA4";  // 64 characters, 128 bytes
  struct Case {
    // The refusals show the rules. An empty index or quantity is allowed, but an empty address is
    // not. A row split by semicolons is one field, so its address is empty. 65539 is refused, not
    // wrapped. A quantity out of range is refused even where the function does not use it.
    std::string row, refusal;  // empty refusal: taken
  } cases[] = {
      {"Echo, 6, 0000, 1, abcd, 0, 0, \r", ""},
      {"No index,,1000,1", ""},
      {"Quantity to fill in,3,1000,", ""},
      {"Empty fields after the eighth,3,1000,1,,0,1,0,,", ""},
      {wideName + ",3,1000,1", ""},
      {wideName + "x,3,1000,1", "the name is longer than 64 characters"},
      {",3,1000,1", "the name is empty"},
      {"Tab\tin the name,3,1000,1", "the name is not text"},
      {"\xFF\xFE,3,1000,1", "the name is not text"},
      {"Too far,9,1000,1", "the function index is not a number from 0 to 8"},
      {"Negative,-1,1000,1", "the function index is not a number from 0 to 8"},
      {"Wraps to 3,65539,1000,1", "the function index is not a number from 0 to 8"},
      {"Letters,x3,1000,1", "the function index is not a number from 0 to 8"},
      {"No address,3,,1", "the address is empty"},
      {"Semicolons;3;1000;1", "the address is empty"},
      {"Address too far,3,10000,1", "the address is not a hexadecimal number from 0 to FFFF"},
      {"Address not hex,3,12G4,1", "the address is not a hexadecimal number from 0 to FFFF"},
      {"Quantity too far,3,1000,70000", "the quantity is not a number from 1 to 65535"},
      {"Quantity 0,3,1000,0", "the quantity is not a number from 1 to 65535"},
      {"Unused quantity too far,4,1000,70000,FF00", "the quantity is not a number from 1 to 65535"},
      {"Reply too long,3,1000,1000", "the quantity is too large for one request of its function"},
      {"Data not hex,8,1000,1,XYZ", "the send data are not hexadecimal"},
      {"Data too long,8,1000,1," + longData, "the send data are longer than 128 bytes"},
      {"Coil neither on nor off,4,1000,,0001",
       "Send refuses it (The send data of 5 function must have 'FF00' or '0000')"},
      {"Format,3,1000,1,,7", "the format is not a number from 0 to 6"},
      {"Trim,3,1000,1,,0,1,1449", "the trim length is not a number from 0 to 1448"},
      {"Ninth field,3,1000,1,,0,1,0,9", "it has more than 8 fields"},
  };
  for (const Case& c : cases) {
    const BuiltInMessageFile file = ParseBuiltInMessages(c.row);
    // A taken row yields one message and no refusal. A refused row yields no message and exactly
    // one refusal carrying the expected reason.
    if (c.refusal.empty()) {
      EXPECT_EQ(file.messages.size(), 1u) << c.row;
      EXPECT_EQ(file.refusedCount, 0) << c.row << ": " << (file.refused.empty() ? "" : file.refused[0].reason);
    } else {
      EXPECT_TRUE(file.messages.empty()) << c.row;
      ASSERT_EQ(file.refused.size(), 1u) << c.row;
      EXPECT_EQ(file.refused[0].reason, c.refusal) << c.row;
    }
  }
}

TEST(BuiltInMessages, RowsAreCountedAsLinesOfTheFileAndTheLaterNameWins) {
  // The blank second line still counts, so "Too far" is refused as row 4. The second "Echo"
  // replaces the first in the map.
  const BuiltInMessageFile m = ParseBuiltInMessages(
      "Echo, 6, 0000, 1, ABCD, 0, 0, \r\n"
      "\n"
      "No index,,1000,1\n"
      "Too far,9,1000,1\n"
      "Echo,3,1002,1\n");
  ASSERT_EQ(m.messages.size(), 2u);
  EXPECT_EQ(m.messages.at("Echo").functionIndex, 3) << "the later line of a name wins";
  EXPECT_EQ(m.messages.at("Echo").address, "1002");
  EXPECT_EQ(m.messages.at("No index").functionIndex, 0);
  // A row with too few fields leaves the missing ones as empty strings.
  EXPECT_EQ(m.messages.at("No index").swap, "");
  ASSERT_EQ(m.refused.size(), 1u);
  EXPECT_EQ(m.refused[0].row, 4);

  // Random bytes list nothing; the first refusals are named, all counted.
  std::mt19937 random(56);
  std::string noise(100 * 1024, '\0');
  // Each byte is the low 8 bits of one generator output, so control bytes, commas and invalid
  // UTF-8 all appear.
  for (char& c : noise) c = static_cast<char>(random());
  const BuiltInMessageFile n = ParseBuiltInMessages(noise);
  EXPECT_TRUE(n.messages.empty());
  // Only the first kBuiltInRefusalsLogged refusals are kept with their reason, while refusedCount
  // counts every one.
  EXPECT_EQ(n.refused.size(), static_cast<size_t>(kBuiltInRefusalsLogged));
  EXPECT_GT(n.refusedCount, 300);
}

TEST(BuiltInMessages, AFileFarLargerThanAMessageFileIsRefusedUnread) {
  qmx::test::TempDir dir("qmx-messages");
  const auto file = dir / "huge.csv";
  qmx::test::WriteFile(file, "");
  // 5242880 bytes is over the 4194304-byte limit in the expected text. The file is refused on its
  // size, without being read.
  std::filesystem::resize_file(file, 5u * 1024 * 1024);  // sparse
  std::map<std::string, BuiltInMessage> messages;
  std::string refusal;
  EXPECT_FALSE(LoadBuiltInMessages(file.string(), messages, &refusal));
  EXPECT_EQ(refusal, "The file " + file.string() +
                         " is too large to be read: 5242880 bytes, more than the 4194304 bytes a file of its kind "
                         "may have");
  // Cleared so that the empty refusal below comes from the missing file and not from the earlier
  // call.
  refusal.clear();
  EXPECT_FALSE(LoadBuiltInMessages((dir / "missing.csv").string(), messages, &refusal));
  EXPECT_TRUE(refusal.empty()) << "a missing file is no refusal";
}

TEST(BuiltInMessages, EveryShippedFileGivesRequestsThatPassTheChecks) {
  const std::filesystem::path folder = BuiltInMessageFolder(qmx::test::DistDir().string());
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ASSERT_EQ(entry.path().extension(), ".csv");
    std::map<std::string, BuiltInMessage> messages;
    // Starts at -1 so the test can tell the count was written.
    int refused = -1;
    ASSERT_TRUE(LoadBuiltInMessages(entry.path().string(), messages, nullptr, &refused));
    EXPECT_GE(messages.size(), 6u) << entry.path();
    EXPECT_EQ(refused, 0) << entry.path();
    for (const auto& [name, m] : messages) {
      // The quantity is passed only where the function enables that field; otherwise it is empty.
      MessengerFields f = Fields(m.functionIndex, QuantityEnabled(m.functionIndex) ? m.quantity : "", m.sendData);
      f.address = m.address;
      MessengerRequest r;
      // Build runs a second time only to put its message in the failure output.
      EXPECT_TRUE(Build(f, r).ok()) << entry.path().filename() << ": " << name << ": " << Build(f, r).message;
    }
    ++files;
  }
  // Exactly six message files are shipped.
  EXPECT_EQ(files, 6);
}

// Serial accepts units 0 to 247, and TCP accepts units up to 255. The built request carries the
// unit as its number.
TEST(MessengerRequest, UnitZeroAndOverTcpEveryUnitByteAreAccepted) {
  struct Case {
    int protocol;
    const char* slave;
  } cases[] = {{0, "0"}, {0, "247"}, {1, "0"}, {1, "248"}, {1, "255"}};
  for (const Case& c : cases) {
    MessengerFields f;
    f.protocol = c.protocol;
    f.ipAddress = "192.168.0.1";
    f.slaveId = c.slave;
    MessengerRequest r;
    EXPECT_TRUE(Build(f, r).ok()) << c.protocol << " " << c.slave << ": " << Build(f, r).message;
    EXPECT_EQ(r.slave, std::atoi(c.slave));
  }
}

TEST(AddressMapLines, RowsChannelsAndTheirChildLines) {
  std::vector<AddressMapChannel> in(8), out(2);
  // Eight input channels; the lines show the second and third fields as "0x0001/07" and the fourth
  // as "0x0017".
  for (int i = 0; i < 8; ++i) in[i] = {1, 1, i, 0x10 + i, "DI"};
  out[0] = {1, 0x8000, 3, 0x8003, "DO"};
  out[1] = {1, 0x8000, 4, 0x8004, "DO"};
  std::vector<AddressMapChannel*> inPtr, outPtr;
  for (auto& c : in) inPtr.push_back(&c);
  for (auto& c : out) outPtr.push_back(&c);
  // A row without channels gives one line holding only its label, prefixed with its slot as "00:
  // ".
  AddressMapRow adapter{0, 3, "Boiler", "NA", 0, nullptr, 0, nullptr};
  AddressMapRow inputs{1, 4, "Inputs", "DI", 8, inPtr.data(), 0, nullptr};
  AddressMapRow both{2, 5, "Mixed", "DIO", 1, inPtr.data(), 2, outPtr.data()};
  // The main program's module labels carry their slot already.
  AddressMapRow outputs{3, 6, "03: Outputs", "DO", 0, nullptr, 2, outPtr.data()};
  AddressMapRow* rows[] = {&adapter, &inputs, &both, &outputs};
  AddressMapInfo map{1, 0, 0, "", "", 4, rows};
  const auto lines = AddressMapLines(&map);
  // Inputs take 8 lines: their row line carries channel 0, then seven children follow. Mixed takes
  // 3: its row line shows input 0 and output 0, then both outputs follow as children. Outputs take
  // 2, giving 1 + 8 + 3 + 2.
  ASSERT_EQ(lines.size(), 1u + 8u + 3u + 2u);
  EXPECT_EQ(lines[0].cells, (std::vector<std::string>{"00: Boiler", "", "", "", "", ""}));
  EXPECT_EQ(lines[1].cells, (std::vector<std::string>{"01: Inputs", "0", "0x0001/00", "0x0010", "", ""}));
  EXPECT_EQ(lines[1].iconIndex, 4);
  EXPECT_EQ(lines[8].cells, (std::vector<std::string>{"", "7", "0x0001/07", "0x0017", "", ""}));
  EXPECT_TRUE(lines[8].child);
  EXPECT_EQ(lines[8].iconIndex, kAddressMapChildIcon);
  EXPECT_EQ(lines[9].cells,
            (std::vector<std::string>{"02: Mixed", "0", "0x0001/00", "0x0010", "0x8000/03", "0x8003"}));
  EXPECT_EQ(lines[10].cells, (std::vector<std::string>{"", "0", "", "", "0x8000/03", "0x8003"}))
      << "output channel 0 again as the first output child";
  EXPECT_EQ(lines[12].cells, (std::vector<std::string>{"03: Outputs", "0", "", "", "0x8000/03", "0x8003"}));
  EXPECT_EQ(lines[13].cells, (std::vector<std::string>{"", "1", "", "", "0x8000/04", "0x8004"}));
  // A null map gives no lines.
  EXPECT_TRUE(AddressMapLines(nullptr).empty());
}

// ---- Send against the simulator ----

struct Exchange {
  // The function index as the fields take it, from 0 to 8.
  int index;
  std::string address, quantity, data;
  std::string shown;  // WordHex, swap off
};

// Every function code in the order a user would try them: writes first, then
// the reads see what was written.
const Exchange kEveryFunction[] = {
    {4, "1000", "", "FF00", " FF00 "},
    {5, "0800", "", "1234", " 1234 "},
    {8, "0801", "2", "ABCD5678", " 0002 "},
    {7, "1000", "8", "A5", " 0008 "},
    {0, "1000", "8", "", " A5"},
    // The coils alias the output image's first byte, the low half of its
    // first word; the station's 5-byte output image ends in the third.
    {2, "0800", "3", "", " 12A5 ABCD 0078 "},
    {3, "1002", "1", "", " 4101 "},
    {1, "0000", "8", "", ""},  // live inputs: one byte, any value
    {6, "0000", "2", "ABCD1234", " ABCD 1234 "},
};

// Each exchange starts from a fresh copy of the base fields and TCP settings. Every exchange must
// succeed with " Success." and show the expected words. A row with no expected text checks only
// that one byte came back.
void RunEveryFunction(MessengerFields base, const TcpCommSetting& tcpBase) {
  for (const Exchange& e : kEveryFunction) {
    MessengerFields f = base;
    f.functionIndex = e.index;
    f.address = e.address;
    f.quantity = e.quantity;
    f.sendData = e.data;
    MessengerRequest r;
    TcpCommSetting tcp = tcpBase;
    SerialCommSetting serial = MessengerSerialDefaults();
    ASSERT_TRUE(BuildMessengerRequest(f, r, tcp, serial).ok()) << e.index;
    // The protocol comes from the fields, so the same list runs over TCP or serial.
    const MessengerOutcome out = RunMessengerExchange(f.protocol, tcp, serial, r, 0);
    ASSERT_EQ(out.result, 1) << "function index " << e.index << out.status;
    EXPECT_EQ(out.status, " Success.");
    if (e.shown.empty())
      EXPECT_EQ(out.reply.size(), 1u);
    else
      EXPECT_EQ(FormatReply(out.reply.data(), static_cast<int>(out.reply.size()), kWordHex, false, ""), e.shown)
          << "function index " << e.index;
  }
}

const std::vector<std::string> kStation = {"--model", "QMX-4101", "--modules", "QMX-1808,QMX-2808,QMX-4402",
                                           "--freeze"};

// Port 0 lets the simulator choose its port; the test reads it back with sim.port().
TEST(MessengerOnTheSimulator, EveryFunctionCodeOverTcp) {
  std::vector<std::string> args = kStation;
  args.insert(args.end(), {"--tcp", "127.0.0.1:0"});
  qmx::sim::SimulatorProcess sim(args);
  ASSERT_TRUE(sim.Start()) << sim.error();
  MessengerFields f;
  f.protocol = 1;
  f.ipAddress = "127.0.0.1";
  TcpCommSetting tcp = MessengerTcpDefaults();
  tcp.port = sim.port();
  RunEveryFunction(f, tcp);

  // A TCP adapter without a node address answers unit 0.
  MessengerFields zero = f;
  zero.slaveId = "0";
  zero.functionIndex = 3;
  zero.address = "1002";
  zero.quantity = "1";
  MessengerRequest request;
  // A default-constructed serial setting, since a TCP request does not use it.
  SerialCommSetting unused;
  ASSERT_TRUE(BuildMessengerRequest(zero, request, tcp, unused).ok());
  const MessengerOutcome zeroOut = RunMessengerExchange(1, tcp, unused, request, 0);
  EXPECT_EQ(zeroOut.status, " Success.");
  EXPECT_EQ(FormatReply(zeroOut.reply.data(), static_cast<int>(zeroOut.reply.size()), kWordHex, false, ""), " 4101 ");

  // An exception reply and a refused connection land in the status line.
  MessengerFields bad = f;
  // The default function at address 7000 draws an exception. The result is not 1, the status
  // starts with " Failed. " and the reply is empty.
  bad.address = "7000";
  MessengerRequest r;
  SerialCommSetting serial;
  ASSERT_TRUE(BuildMessengerRequest(bad, r, tcp, serial).ok());
  MessengerOutcome out = RunMessengerExchange(1, tcp, serial, r, 0);
  EXPECT_NE(out.result, 1);
  EXPECT_EQ(out.status.rfind(" Failed. ", 0), 0u) << out.status;
  EXPECT_TRUE(out.reply.empty());
  // With the simulator stopped, the same request cannot connect. opened is false, and the status
  // gives the reason.
  sim.Stop();
  out = RunMessengerExchange(1, tcp, serial, r, 0);
  EXPECT_FALSE(out.opened);
  EXPECT_EQ(out.status.rfind(" Open connection is failed. Because ", 0), 0u) << out.status;
}

TEST(MessengerOnTheSimulator, EveryFunctionCodeOnAnRs485Line) {
  const qmx::test::TempDir temp("messenger-rtu");
  const std::filesystem::path dir = temp.path();
  ::setenv("QMX_COM_DIR", dir.c_str(), 1);
  qmx::sim::PtyPair line(dir);
  ASSERT_TRUE(line.Start()) << line.error();
  std::vector<std::string> args = kStation;
  // The simulator runs at 19200 baud, 8N1, as node 5, which the slave ID below must match.
  args.insert(args.end(), {"--rtu", line.peer().string(), "--serial", "19200,8,N,1", "--nodes", "5"});
  qmx::sim::SimulatorProcess sim(args);
  ASSERT_TRUE(sim.Start()) << sim.error();
  MessengerFields f;
  f.comPort = "7";
  f.slaveId = "5";
  // One and a half stop bits open the port with one.
  f.serialSettings = "19200, 8, NOPARITY, 1.5";
  // The TCP defaults only fill the parameter; the fields' default protocol sends over the serial
  // line.
  RunEveryFunction(f, MessengerTcpDefaults());
}

}  // namespace
