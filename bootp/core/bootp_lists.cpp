/*
 * Keeps the setup rows and the request log as plain vectors searched front to back, and turns one
 * received datagram into a log row plus the replies owed from the setup list. HandleBootpDatagram
 * and both Classify functions only read a SetupList; it changes only through Put, Remove,
 * RemoveMac and Clear.
 */
#include "bootp/core/bootp_lists.h"

namespace qmx::plenvar {

std::optional<size_t> SetupList::FindMac(const MacAddress& mac) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].mac == mac) return i;
  }
  return std::nullopt;
}

std::optional<size_t> SetupList::FindIp(const std::string& ip) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].ip == ip) return i;
  }
  return std::nullopt;
}

// Keyed on the MAC alone: a row whose IP is already held by another MAC is still appended, and IP
// clashes are only found by the Classify functions.
std::optional<SetupRow> SetupList::Put(const SetupRow& row) {
  if (auto at = FindMac(row.mac)) {
    SetupRow old = rows_[*at];
    rows_[*at] = row;
    return old;
  }
  rows_.push_back(row);
  return std::nullopt;
}

void SetupList::Remove(size_t index) {
  if (index < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
}

size_t SetupList::RemoveMac(const MacAddress& mac) {
  const size_t before = rows_.size();
  std::erase_if(rows_, [&](const SetupRow& r) { return r.mac == mac; });
  return before - rows_.size();
}

bool RequestList::Add(RequestRow row) {
  // Clears only once the list already holds 65536 rows (more than kMaxRows), so the added row
  // becomes the only one, as RoomBeforeRestart counts.
  const bool cleared = rows_.size() > kMaxRows;
  if (cleared) rows_.clear();
  rows_.push_back(std::move(row));
  return cleared;
}

RequestOutcome HandleBootpDatagram(const uint8_t* data, size_t size, const RequestSwitches& switches,
                                   const SetupList& setup, const InterfaceParams& iface,
                                   const std::string& timeText) {
  RequestOutcome out;
  const auto request = ParseBootpRequest(data, size);
  // A short datagram, a request that is not op 1 over Ethernet, or a stopped server leaves listed
  // false with no row and no replies.
  if (!request || !request->IsEthernetRequest() || !switches.started) return out;
  const MacAddress& mac = request->chaddr;
  if (switches.makerDevicesOnly && !HasMakerPrefix(mac)) return out;

  out.listed = true;
  out.row.makerDevice = HasMakerPrefix(mac);
  out.row.time = timeText;
  out.row.mac = mac;
  out.row.transactionId = request->TransactionIdText();
  out.row.ip = request->ClientAddressText();
  // One reply per setup row with this MAC, each carrying the request's own transaction id; the
  // logged IP becomes the last such row's IP, or stays the ciaddr text when no row matches.
  for (const SetupRow& row : setup.rows()) {
    if (row.mac != mac) continue;
    out.replies.push_back(
        BuildBootpReply(ReplyFields{row.ip, mac, row.subnetMask, row.gateway, out.row.transactionId}, iface));
    out.row.ip = row.ip;
  }
  return out;
}

ManualAnswer ClassifyManualAnswer(const SetupList& setup, const MacAddress& mac, const std::string& ip) {
  bool taken = false;
  for (const SetupRow& row : setup.rows()) {
    if (row.ip != ip) continue;
    // A row holding both this IP and this MAC returns at once, even after another device's row
    // with the same IP.
    if (row.mac == mac) return ManualAnswer::ReplyAgain;
    taken = true;
  }
  return taken ? ManualAnswer::AddressTaken : ManualAnswer::AddRow;
}

NewDeviceCheck ClassifyNewDevice(const SetupList& setup, const MacAddress& mac, const std::string& ip) {
  // The IP and the MAC are looked up separately, so BothListed also covers them sitting in two
  // different rows.
  const bool ipListed = setup.FindIp(ip).has_value();
  const bool macListed = setup.FindMac(mac).has_value();
  if (ipListed && macListed) return NewDeviceCheck::BothListed;
  if (ipListed) return NewDeviceCheck::IpListed;
  if (macListed) return NewDeviceCheck::MacListed;
  return NewDeviceCheck::Add;
}

}  // namespace qmx::plenvar
