// What a received datagram does to the lists and which replies it makes,
// the one-row-per-MAC rule of the setup list, the checks of the two address
// commands, and the interface parameters read from Linux texts.
#include <gtest/gtest.h>

#include "bootp/core/bootp_lists.h"
#include "bootp/core/interface_params.h"
#include "tests/support/test_support.h"

using namespace qmx::plenvar;

namespace {

std::vector<uint8_t> Request(const std::array<uint8_t, 6>& mac, uint8_t op = 1, uint8_t htype = 1,
                             std::array<uint8_t, 4> ciaddr = {}) {
  std::vector<uint8_t> d(300, 0);
  d[0] = op;
  d[1] = htype;
  d[2] = 6;
  // The id bytes 11 22 33 44, read least significant byte first, make 0x44332211 = 1144201745, the
  // transaction id text the known request's row is checked against further down.
  d[4] = 0x11;
  d[5] = 0x22;
  d[6] = 0x33;
  d[7] = 0x44;
  std::copy(ciaddr.begin(), ciaddr.end(), d.begin() + 12);
  std::copy(mac.begin(), mac.end(), d.begin() + 28);
  return d;
}

// kMaker starts with 02 4D 9A and kOther does not; the makerOnly switches below drop kOther and
// keep kMaker by that difference.
constexpr MacAddress kMaker{0x02, 0x4D, 0x9A, 0x00, 0x00, 0x07};
constexpr MacAddress kOther{0x00, 0x1A, 0x4C, 0x00, 0x00, 0x01};

// A MAC as the address dialogs take it.
MacAddress Typed(const char* text) { return ParseMac(text).value(); }

}  // namespace

// Each case gives a datagram and the switches, then says whether a row is listed, how many replies
// are made, and the address the row shows.
TEST(BootpRequests, WhatEachDatagramLeadsTo) {
  SetupList setup;
  setup.Put({kMaker, "192.168.0.70", "255.255.255.0", "192.168.0.1", "1"});
  // Judged by the cases, off answers and lists nothing, on answers every request, and makerOnly
  // also turns on the second switch, which lets only maker MACs through.
  const RequestSwitches on{true, false}, off{false, false}, makerOnly{true, true};
  struct Case {
    const char* name;
    std::vector<uint8_t> datagram;
    RequestSwitches switches;
    bool listed;
    size_t replies;
    const char* ip;
  };
  // Cut to 33 bytes the datagram ends one byte before the last chaddr byte (28 + 6 = 34), so it is
  // neither listed nor answered.
  auto shortOne = Request(kMaker);
  shortOne.resize(33);
  // An unknown MAC gets no reply, and its row shows the client address from bytes 12..15 when
  // there is one, else an empty address.
  const std::vector<Case> cases{
      {"known MAC answered", Request(kMaker), on, true, 1, "192.168.0.70"},
      {"unknown MAC listed, not answered", Request(kOther), on, true, 0, ""},
      {"unknown MAC with client address", Request(kOther, 1, 1, {10, 1, 2, 3}), on, true, 0, "10.1.2.3"},
      {"stopped", Request(kMaker), off, false, 0, ""},
      {"reply, not request", Request(kMaker, 2), on, false, 0, ""},
      {"not Ethernet", Request(kMaker, 1, 6), on, false, 0, ""},
      {"filtered out", Request(kOther), makerOnly, false, 0, ""},
      {"filter keeps maker", Request(kMaker), makerOnly, true, 1, "192.168.0.70"},
      {"runt datagram", shortOne, on, false, 0, ""},
      {"empty read", {}, on, false, 0, ""},
  };
  for (const Case& c : cases) {
    // The empty read passes data() of an empty vector with size 0; the `{}` gives no interface
    // parameters, and "12:34:56" is the time put in the row.
    const RequestOutcome out =
        HandleBootpDatagram(c.datagram.data(), c.datagram.size(), c.switches, setup, {}, "12:34:56");
    EXPECT_EQ(out.listed, c.listed) << c.name;
    EXPECT_EQ(out.replies.size(), c.replies) << c.name;
    // Only a listed outcome has a row worth comparing, so the address is checked just for those
    // cases.
    if (out.listed) {
      EXPECT_EQ(out.row.ip, c.ip) << c.name;
    }
  }

  const auto known = Request(kMaker);
  const RequestOutcome out = HandleBootpDatagram(known.data(), known.size(), on, setup, {}, "12:34:56");
  EXPECT_TRUE(out.row.makerDevice);
  EXPECT_EQ(out.row.mac, kMaker);
  EXPECT_EQ(out.row.time, "12:34:56");
  EXPECT_EQ(out.row.transactionId, "1144201745");  // 0x44332211
  ASSERT_EQ(out.replies.size(), 1u);
  EXPECT_EQ(out.replies[0][4], 0x11);  // the request's id bytes come back unchanged
  EXPECT_EQ(out.replies[0][7], 0x44);
  // Byte 19 is the last byte of the offered address (bytes 16..19), so 70 comes from the row's
  // 192.168.0.70.
  EXPECT_EQ(out.replies[0][19], 70);
}

// Put returns nothing when it adds a row, and the row it replaced when the MAC was already in the
// list.
TEST(BootpRequests, OneSetupRowPerMac) {
  SetupList setup;
  EXPECT_FALSE(setup.Put({kMaker, "192.168.0.70", "", "", "1"}));
  EXPECT_FALSE(setup.Put({Typed("02-4D-9A-00-00-08"), "192.168.0.80", "", "", "2"}));
  const auto replaced = setup.Put({kMaker, "192.168.0.71", "", "", "3"});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->ip, "192.168.0.70");
  ASSERT_EQ(setup.size(), 2u);
  EXPECT_EQ(setup.at(0).ip, "192.168.0.71");  // in place: the numbering stays

  // So a request gets one reply, never two conflicting ones.
  const auto d = Request(kMaker);
  EXPECT_EQ(HandleBootpDatagram(d.data(), d.size(), {true, false}, setup, {}, "").replies.size(), 1u);

  // Typed with one-digit parts it is the same device: its row, and its reply.
  EXPECT_TRUE(setup.Put({Typed("2-4D-9A-0-0-7"), "192.168.0.99", "", "", "4"}));
  EXPECT_EQ(setup.size(), 2u);
  const RequestOutcome typed = HandleBootpDatagram(d.data(), d.size(), {true, false}, setup, {}, "");
  ASSERT_EQ(typed.replies.size(), 1u);
  EXPECT_EQ(typed.row.ip, "192.168.0.99");
  EXPECT_EQ(typed.replies[0][19], 99);

  // RemoveMac returns how many rows it took away; a second removal of the same MAC finds none and
  // returns 0.
  EXPECT_EQ(setup.RemoveMac(kMaker), 1u);
  EXPECT_EQ(setup.RemoveMac(Typed("2:4d:9a:0:0:8")), 1u);
  EXPECT_EQ(setup.RemoveMac(Typed("02-4D-9A-00-00-08")), 0u);
  setup.Remove(99);  // out of range: nothing happens
  EXPECT_EQ(setup.size(), 0u);

  RequestList requests;
  // kMaxRows + 1 adds each return false; the next returns true and leaves a single row, so a full
  // list is emptied before it takes that row.
  for (size_t i = 0; i <= RequestList::kMaxRows; ++i) ASSERT_FALSE(requests.Add({}));
  EXPECT_TRUE(requests.Add({}));
  EXPECT_EQ(requests.rows().size(), 1u);
}

TEST(BootpRequests, AddressCommandChecks) {
  SetupList setup;
  setup.Put({Typed("A-A-A-A-A-A"), "10.0.0.1", "", "", ""});
  setup.Put({Typed("0B-0B-0B-0B-0B-0B"), "10.0.0.2", "", "", ""});
  EXPECT_EQ(ClassifyNewDevice(setup, Typed("0C-0C-0C-0C-0C-0C"), "10.0.0.3"), NewDeviceCheck::Add);
  EXPECT_EQ(ClassifyNewDevice(setup, Typed("0C-0C-0C-0C-0C-0C"), "10.0.0.1"), NewDeviceCheck::IpListed);
  EXPECT_EQ(ClassifyNewDevice(setup, Typed("0A-0A-0A-0A-0A-0A"), "10.0.0.3"), NewDeviceCheck::MacListed);
  // Typed with one-digit parts, this is the second row's MAC.
  EXPECT_EQ(ClassifyNewDevice(setup, Typed("B-B-B-B-B-B"), "10.0.0.3"), NewDeviceCheck::MacListed);
  EXPECT_EQ(ClassifyNewDevice(setup, Typed("0A-0A-0A-0A-0A-0A"), "10.0.0.2"), NewDeviceCheck::BothListed);
  // With the first row's own MAC and address the answer is sent again; an address another row
  // holds is refused, and a new one adds a row.
  EXPECT_EQ(ClassifyManualAnswer(setup, Typed("0A-0A-0A-0A-0A-0A"), "10.0.0.1"), ManualAnswer::ReplyAgain);
  EXPECT_EQ(ClassifyManualAnswer(setup, Typed("0A-0A-0A-0A-0A-0A"), "10.0.0.2"), ManualAnswer::AddressTaken);
  EXPECT_EQ(ClassifyManualAnswer(setup, Typed("0A-0A-0A-0A-0A-0A"), "10.0.0.9"), ManualAnswer::AddRow);
}

TEST(InterfaceParams, ReadFromRoutingTableAndResolver) {
  const std::string routes =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
      "eth1\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n"
      "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\n"
      "eth1\t00000000\tFE00000A\t0003\t0\t0\t200\t00000000\n"
      "eth2\t00000000\tgateway\t0003\t0\t0\t100\t00000000\n"
      "eth2\t00000000\t0200A8C0\t0003\t0\t0\t200\t00000000\n";
  EXPECT_EQ(DefaultGatewayFromRouteTable(routes, "eth0"), "192.168.0.1");
  EXPECT_EQ(DefaultGatewayFromRouteTable(routes, "eth1"), "10.0.0.254");
  // A gateway that is not a number is passed over for the next default route.
  EXPECT_EQ(DefaultGatewayFromRouteTable(routes, "eth2"), "192.168.0.2");
  // An interface with no row in the table gives an empty gateway.
  EXPECT_EQ(DefaultGatewayFromRouteTable(routes, "wlan0"), "");

  const ResolverInfo r = ParseResolverConf(
      "# comment\nnameserver ::1\nnameserver 127.0.0.53\nnameserver 10.0.0.53\nsearch lab.example corp\n"
      "nameserver 10.0.0.54\nnameserver 10.0.0.55\n");
  EXPECT_EQ(r.dns1, "10.0.0.53");
  EXPECT_EQ(r.dns2, "10.0.0.54");
  EXPECT_EQ(r.domain, "lab.example");
  EXPECT_EQ(ParseResolverConf("domain a.b\nsearch c.d\n").domain, "a.b");

  qmx::test::TempDir dir("bootp-iface");
  qmx::test::WriteFile(dir / "route", routes);
  qmx::test::WriteFile(dir / "resolv.conf", "nameserver 10.0.0.53\ndomain averyveryverylongdomain.example\n");
  const std::vector<Adapter> adapters{{"eth0", "192.168.0.2", "255.255.255.0"}};
  const NetworkSources sources{(dir / "route").string(), (dir / "resolv.conf").string()};
  // Adapter index 0 picks eth0, whose default route in the route file gives the gateway.
  const InterfaceParams p = LoadInterfaceParams(0, adapters, sources);
  EXPECT_EQ(p.address, "192.168.0.2");
  EXPECT_EQ(p.gateway, "192.168.0.1");
  EXPECT_EQ(p.subnetMask, "255.255.255.0");
  EXPECT_EQ(p.dns1, "10.0.0.53");
  // The resolver file names only one server, so dns2 stays empty.
  EXPECT_EQ(p.dns2, "");
  EXPECT_EQ(p.domainName, "averyveryverylon");  // 16 characters
  EXPECT_LE(p.hostName.size(), 64u);

  // Behind a local stub its upstream servers (here resolv.conf) are given.
  qmx::test::WriteFile(dir / "stub", "nameserver 127.0.0.53\nsearch lab\n");
  const InterfaceParams stub =
      LoadInterfaceParams(0, adapters, {(dir / "route").string(), (dir / "stub").string(), sources.resolverConf});
  EXPECT_EQ(stub.dns1 + " " + stub.domainName, "10.0.0.53 lab");

  // No such adapter (a machine without interfaces); no resolver file.
  const InterfaceParams none = LoadInterfaceParams(3, adapters, {(dir / "route").string(), (dir / "none").string()});
  EXPECT_EQ(none.address, "");
  EXPECT_EQ(none.gateway, "0.0.0.0");
  EXPECT_EQ(none.subnetMask, "255.255.255.0");
  EXPECT_EQ(none.dns1, "");
  EXPECT_EQ(none.hostName, "");

  EXPECT_LE(ListAdapters().size(), kMaxAdapters);
}
