// A built-in message file from arbitrary bytes: every record the reader keeps
// has a name a list can show, a function the messenger has and a format and
// trim length of their ranges, and the messenger's checks build from it a
// request that fits one frame (an empty quantity is the user's to fill in);
// every refused row is counted and the first ones named. The reply field's
// text is made from the same bytes in the record's format.
#include "driver/messenger.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Utility.h"

using namespace tessivar::windows;

namespace {

// An empty text, or an integer of 0..maximum.
bool EmptyOrUpTo(const std::string& text, long maximum) {
  if (text.empty()) return true;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && value >= 0 && value <= maximum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const BuiltInMessageFile file = ParseBuiltInMessages(text);
  const int named = file.refusedCount < kBuiltInRefusalsLogged ? file.refusedCount : kBuiltInRefusalsLogged;
  if (file.refusedCount < 0 || file.refused.size() != static_cast<size_t>(named))
    std::abort();
  int lastRow = 0;
  for (const auto& r : file.refused) {
    if (r.row <= lastRow || r.reason.empty()) std::abort();
    lastRow = r.row;
  }
  // Formatting the whole input costs as much as the rest: the first records
  // format it, so inputs of many records stay fast.
  int formatted = 0;
  for (const auto& [name, message] : file.messages) {
    if (name.empty() || name != message.name || Utf8Length(name) > kBuiltInMessageNameLimit ||
        message.functionIndex >= kMessengerFunctionCount || message.address.empty() ||
        !EmptyOrUpTo(message.format, 6) || !EmptyOrUpTo(message.trimLength, kReplyBufferSize))
      std::abort();
    for (char c : name) {
      if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    for (int protocol : {0, 1}) {
      MessengerFields fields;
      fields.protocol = protocol;
      fields.ipAddress = "127.0.0.1";
      fields.functionIndex = message.functionIndex;
      fields.address = message.address;
      fields.quantity = message.quantity.empty() ? "1" : message.quantity;
      fields.sendData = message.sendData;
      for (char& c : fields.sendData) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      MessengerRequest request;
      tessivar::TcpCommSetting tcp;
      tessivar::SerialCommSetting serial;
      if (!BuildMessengerRequest(fields, request, tcp, serial).ok()) std::abort();
      if (request.data.size() > kMaxRequestData || request.expectedReply < 0 ||
          request.expectedReply > kReplyBufferSize)
        std::abort();
    }
    if (++formatted > 4) continue;
    const int format = message.format.empty() ? kWordHex : std::atoi(message.format.c_str());
    (void)FormatReply(data, static_cast<int>(size > kReplyBufferSize ? kReplyBufferSize : size), format,
                      message.swap != "0", message.trimLength);
  }
  return 0;
}
