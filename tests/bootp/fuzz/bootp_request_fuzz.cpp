// Any datagram through the server's request handling, with a setup row that
// may match, so the reply path is exercised too: a request is answered
// exactly when its chaddr is the row's bytes, and the reply carries them.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bootp/core/bootp_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qmx::plenvar::SetupList setup = [] {
    qmx::plenvar::SetupList s;
    s.Put({{0x02, 0x4D, 0x9A, 0x00, 0x00, 0x01}, "192.168.0.50", "255.255.255.0", "192.168.0.1", "1"});
    return s;
  }();
  qmx::plenvar::InterfaceParams iface;
  iface.domainName = "example.org";
  iface.hostName = "host";
  for (bool makerOnly : {false, true}) {
    const auto out = qmx::plenvar::HandleBootpDatagram(data, size, {true, makerOnly}, setup, iface, "00:00:00");
    if (out.listed && (size < 34 || !std::equal(out.row.mac.begin(), out.row.mac.end(), data + 28)))
      __builtin_trap();
    if (out.replies.size() != (out.listed && out.row.mac == setup.at(0).mac ? 1u : 0u)) __builtin_trap();
    for (const auto& reply : out.replies) {
      if (reply[0] != 2 || reply[236] != 99 || !std::equal(reply.begin() + 28, reply.begin() + 34, data + 28))
        __builtin_trap();
    }
  }
  return 0;
}
