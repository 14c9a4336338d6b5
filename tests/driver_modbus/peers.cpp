/*
 * Provides loopback peers for Modbus master tests. LibmodbusTcpServer and LibmodbusRtuSlave let
 * libmodbus answer from a register map. Both cut function 8 requests themselves and send them back
 * unchanged. RawTcpPeer and RawRtuPeer record the requests they read and play the PeerAction list
 * their handler returns. Each peer runs a loop on a thread that Start launches and that ends once
 * the atomic stop_ flag is seen between waits of at most 20 ms; a mutex guards the map, the
 * handler and the recorded requests against the test thread. RawRtuPeer also times its frames by a
 * model of 8N1 line time and USB adapter ticks, queuing them until they are due.
 */
#include "tests/driver_modbus/peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "driver/driver_utils.h"
#include "platform/serial/serial_device.h"

namespace qmx::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int ListenLoopback(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// True only when poll reports the fd ready within the timeout. poll also counts POLLHUP and
// POLLERR, so a closed peer reads as readable and the following recv or read then fails.
bool Readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) == 1;
}

// Reads exactly n bytes (false when the peer closes, fails or stops).
bool ReadExact(int fd, uint8_t* out, size_t n, const std::atomic<bool>& stop) {
  size_t got = 0;
  while (got < n) {
    if (stop.load()) return false;
    // Waiting in 20 ms steps keeps stop checked at that interval. A recv of 0 (peer closed) or an
    // error returns false and leaves the partial bytes in out.
    if (!Readable(fd, 20)) continue;
    const ssize_t r = ::recv(fd, out + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// send may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error instead of SIGPIPE. Any failure abandons the rest without reporting it.
void SendAll(int fd, const Bytes& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t r = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (r <= 0) return;
    sent += static_cast<size_t>(r);
  }
}

// The same loop for the pty fd, where a short write is possible too.
void WriteAll(int fd, const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::write(fd, data + done, n - done);
    if (r <= 0) return;
    done += static_cast<size_t>(r);
  }
}

// 0x3000 entries each of coils, discrete inputs, holding registers and input registers.
modbus_mapping_t* NewMap() { return modbus_mapping_new(0x3000, 0x3000, 0x3000, 0x3000); }

}  // namespace

// The MBAP length counts the unit byte plus the pdu. Example: transaction 0x0102, pdu
// {3,2,0x12,0x34} gives 01 02 00 00 00 05 unit 03 02 12 34.
Bytes MbapFrame(uint16_t transactionId, uint8_t unit, const Bytes& pdu) {
  const size_t length = pdu.size() + 1;
  Bytes out = {static_cast<uint8_t>(transactionId >> 8), static_cast<uint8_t>(transactionId & 0xFF), 0, 0,
               static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF), unit};
  out.insert(out.end(), pdu.begin(), pdu.end());
  return out;
}

uint16_t TransactionIdOf(const Bytes& request) {
  // Big-endian first two bytes; 0 for a request shorter than two bytes.
  return request.size() >= 2 ? static_cast<uint16_t>(request[0] << 8 | request[1]) : 0;
}

Bytes RtuFrame(const Bytes& body) {
  Bytes out = body;
  // The driver's Crc16 is appended low byte first, as RTU frames carry it.
  const uint16_t crc = tessivar::Crc16(body.data(), static_cast<unsigned>(body.size()));
  out.push_back(static_cast<uint8_t>(crc & 0xFF));
  out.push_back(static_cast<uint8_t>(crc >> 8));
  return out;
}

// ---- LibmodbusTcpServer ----

LibmodbusTcpServer::LibmodbusTcpServer() = default;

LibmodbusTcpServer::~LibmodbusTcpServer() { Stop(); }

// The context's own port is never bound. The listening socket comes from ListenLoopback, and Run
// hands each client socket to libmodbus with modbus_set_socket. On failure, whatever was allocated
// stays for Stop to free.
bool LibmodbusTcpServer::Start() {
  ctx_ = modbus_new_tcp("127.0.0.1", 0);
  map_ = NewMap();
  if (!ctx_ || !map_) return false;
  listenFd_ = ListenLoopback(&port_);
  if (listenFd_ < 0) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void LibmodbusTcpServer::Stop() {
  // stop_ is set before the join so Run leaves within one 20 ms poll, and only then are the fd and
  // maps freed under it. Resetting every handle makes a second call, such as the destructor's, do
  // nothing.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  if (map_) modbus_mapping_free(map_);
  map_ = nullptr;
  if (ctx_) modbus_free(ctx_);
  ctx_ = nullptr;
}

// Needs a successful Start (map_ non-null). Run holds the same lock around modbus_reply, so fn
// sees the map only between replies.
void LibmodbusTcpServer::WithMap(const std::function<void(modbus_mapping_t&)>& fn) {
  std::lock_guard<std::mutex> guard(lock_);
  fn(*map_);
}

void LibmodbusTcpServer::Run() {
  int client = -1;
  while (!stop_.load()) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {client, POLLIN, 0}};
    // The client slot is polled only while a client is open. A new connection closes and replaces
    // the previous one.
    if (::poll(fds, client >= 0 ? 2 : 1, 20) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (client >= 0) ::close(client);
        client = fd;
      }
      // The accepted client is served on a later pass; when the listener is ready, any client data
      // waits one turn.
      continue;
    }
    // POLLHUP and POLLERR lead on to a read that fails, which closes the client.
    if (client < 0 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    // libmodbus does not frame function 8: such a request is read by its
    // MBAP length here and is its own answer.
    uint8_t peek[8];
    // Peeks without consuming: 7 MBAP header bytes plus the function code at index 7. With fewer
    // than 8 bytes buffered, the request goes to libmodbus.
    const ssize_t peeked = ::recv(client, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
    if (peeked == static_cast<ssize_t>(sizeof peek) && peek[7] == 8) {
      // The MBAP length covers the unit and pdu, so the frame is 6 + length bytes. Example: length
      // 6 means 12 bytes are read and sent back unchanged.
      Bytes request(6 + static_cast<size_t>(peek[4] << 8 | peek[5]));
      if (!ReadExact(client, request.data(), request.size(), stop_)) {
        ::close(client);
        client = -1;
        continue;
      }
      ++requests_;
      SendAll(client, request);
      continue;
    }
    modbus_set_socket(ctx_, client);
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    // A close or error (rc <= 0) drops the client so the next connection can be accepted.
    const int rc = modbus_receive(ctx_, query);
    if (rc <= 0) {
      ::close(client);
      client = -1;
      continue;
    }
    ++requests_;
    // The guard lasts to the end of the iteration, covering only the reply.
    std::lock_guard<std::mutex> guard(lock_);
    modbus_reply(ctx_, query, rc, map_);
  }
  if (client >= 0) ::close(client);
}

// ---- RawTcpPeer ----

RawTcpPeer::RawTcpPeer(PeerHandler handler) : handler_(std::move(handler)) {}

RawTcpPeer::~RawTcpPeer() {
  // stop_ makes both the accept loop and the serving threads' ReadExact return. A serving thread
  // asleep in an action's delay is waited out by the join.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (std::thread& t : servers_) t.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

bool RawTcpPeer::Start() {
  listenFd_ = ListenLoopback(&port_);
  if (listenFd_ < 0) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void RawTcpPeer::SetHandler(PeerHandler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  handler_ = std::move(handler);
}

std::vector<Bytes> RawTcpPeer::Requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

// Only this thread adds to servers_, and the destructor joins them only after this thread has
// ended.
void RawTcpPeer::Run() {
  while (!stop_.load()) {
    if (!Readable(listenFd_, 20)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    // Each connection on a thread of its own, so a connection made while an
    // earlier one still waits is served at once.
    servers_.emplace_back([this, fd] {
      // The connection is served until Serve returns false (peer closed, stop, or a close action);
      // then its fd is closed.
      while (Serve(fd)) {
      }
      ::close(fd);
    });
  }
}

// The header includes the unit byte that the length counts, so length - 1 bytes remain. Example:
// length 6 makes a 12-byte request, 5 of them read here. A length of 0 or 1 leaves the header
// alone as the request.
bool RawTcpPeer::Serve(int fd) {
  uint8_t header[7];
  if (!ReadExact(fd, header, sizeof header, stop_)) return false;
  const size_t length = static_cast<size_t>(header[4] << 8 | header[5]);
  Bytes request(header, header + sizeof header);
  if (length > 1) {
    request.resize(6 + length);
    if (!ReadExact(fd, request.data() + 7, length - 1, stop_)) return false;
  }
  // The handler is copied under the lock and called without it, so SetHandler can swap it during a
  // call.
  PeerHandler handler;
  {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(request);
    handler = handler_;
  }
  // Actions run in order, each delay counted from the previous action. A close action returns
  // after its delay without sending its bytes.
  for (const PeerAction& action : handler(request)) {
    if (action.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(action.delayMs));
    if (action.close) return false;
    SendAll(fd, action.bytes);
  }
  return true;
}

const std::vector<ModuleListEntry> kPeerStationEntries = {
    {0x4101, "NA", "Station", 0,
     "ExpansionSlotNo,Unsigned16,1\tBusStatus,ByteArea,2\tIOUpdateTime,Unsigned16,1\tInputMode,Unsigned16,1", "", 0, 0,
     ""},
    {0x1808, "IO", "QMX-1808", 2, "", "", 1, 0, "NDI,8,1,0,8,0,3,DI,1"},
    {0x1808, "IO", "QMX-1808", 2, "", "", 1, 0, "NDI,8,1,0,8,0,3,DI,2"},
    {0x2808, "IO", "QMX-2808", 2, "", "", 0, 1, "NDO,8,0,1,0,8,4,DO,3"}};

tessivar::TcpCommSetting LoopbackSetting(int port, int timeoutMs) {
  tessivar::TcpCommSetting s;
  s.ipAddress = "127.0.0.1";
  s.port = port;
  s.timeoutMs = timeoutMs;
  return s;
}

tessivar::SerialCommSetting PtyLineSetting(int comNumber, int timeoutMs, int baud) {
  tessivar::SerialCommSetting s;
  s.comPort = comNumber;
  s.baudRate = baud;
  s.timeoutMs = timeoutMs;
  s.secondTimeoutMs = 500;
  return s;
}

// Integer nanoseconds, truncated. Example: 11 characters at 19200 is 110 bits, 5,729,166 ns.
std::chrono::nanoseconds LineTime(size_t characters, int baud) {
  // Start bit, 8 data bits, stop bit.
  return std::chrono::nanoseconds(static_cast<long long>(characters) * 10 * 1'000'000'000LL / baud);
}

// ---- ComLine ----

ComLine::ComLine(int comNumber)
    : pty_(dir_.path(), "COM" + std::to_string(comNumber), "peer" + std::to_string(comNumber)) {
  ::setenv(qmx::serial::kComDirVariable, dir_.path().c_str(), 1);
}

// The variable is process-wide, so the most recent ComLine's folder wins and any ComLine's
// destructor clears it.
ComLine::~ComLine() { ::unsetenv(qmx::serial::kComDirVariable); }

// ---- LibmodbusRtuSlave ----

LibmodbusRtuSlave::LibmodbusRtuSlave(std::filesystem::path device, int slave, int baud)
    : device_(std::move(device)), slave_(slave), baud_(baud) {}

// The join comes before modbus_close because Run reads the fd that ctx_ owns.
LibmodbusRtuSlave::~LibmodbusRtuSlave() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (ctx_) {
    modbus_close(ctx_);
    modbus_free(ctx_);
  }
  if (map_) modbus_mapping_free(map_);
}

bool LibmodbusRtuSlave::Start() {
  ctx_ = modbus_new_rtu(device_.c_str(), baud_, 'N', 8, 1);
  map_ = NewMap();
  // The slave number set here is the address libmodbus replies with.
  if (!ctx_ || !map_ || modbus_set_slave(ctx_, slave_) != 0 || modbus_connect(ctx_) != 0) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void LibmodbusRtuSlave::WithMap(const std::function<void(modbus_mapping_t&)>& fn) {
  std::lock_guard<std::mutex> guard(lock_);
  fn(*map_);
}

// CRC-16/MODBUS bit by bit, apart from the driver's table.
uint16_t BitwiseCrc(const uint8_t* data, size_t n) {
  // Reflected polynomial 0xA001, initial value 0xFFFF. The check value for "123456789" is 0x4B37,
  // and the frame carries the low byte first.
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

void LibmodbusRtuSlave::Run() {
  // libmodbus cannot frame function 8, so requests are cut at their CRC (or
  // the silence after them) and checked here; libmodbus builds every other
  // answer.
  const int fd = modbus_get_socket(ctx_);
  while (!stop_.load()) {
    if (!Readable(fd, 20)) continue;
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    size_t n = 0;
    // The loop reads until the buffer is full, until the bytes so far end in a matching CRC, or
    // until 5 ms pass without more. Example: a read request arriving as 3 then 5 bytes is first
    // checked at 8, where the CRC over 6 matches.
    do {
      const ssize_t r = ::read(fd, query + n, sizeof query - n);
      if (r <= 0) break;
      n += static_cast<size_t>(r);
      // Answered as soon as the request is whole, as a peer without line
      // time does.
      if (n >= 4 && BitwiseCrc(query, n - 2) == (query[n - 2] | query[n - 1] << 8)) break;
    } while (n < sizeof query && Readable(fd, 5));
    // Frames shorter than address plus function plus CRC, and frames for other units, are dropped
    // uncounted.
    if (n < 4 || query[0] != slave_) continue;
    // Checked again because the loop also ends on silence or a full buffer with a bad CRC.
    const uint16_t crc = BitwiseCrc(query, n - 2);
    if (query[n - 2] != (crc & 0xFF) || query[n - 1] != (crc >> 8)) continue;
    // Counts frames addressed here with a sound CRC, including those libmodbus answers with an
    // exception.
    ++requests_;
    std::lock_guard<std::mutex> guard(lock_);
    if (query[1] == 8) {
      WriteAll(fd, query, n);  // diagnostics: the request is its own answer
    } else {
      modbus_reply(ctx_, query, static_cast<int>(n), map_);
    }
  }
}

// ---- RawRtuPeer ----

RawRtuPeer::RawRtuPeer(std::filesystem::path device, PeerHandler handler, int baud, RtuLineModel model)
    : device_(std::move(device)), handler_(std::move(handler)), baud_(baud), model_(model) {}

RawRtuPeer::~RawRtuPeer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool RawRtuPeer::Start() {
  // Raw mode makes the pty pass bytes unaltered, with no echo, line editing or newline
  // translation.
  fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return false;
  termios t{};
  ::tcgetattr(fd_, &t);
  ::cfmakeraw(&t);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return false;
  thread_ = std::thread([this] { Run(); });
  // The peer keeps its line's time even on a busy machine where it may (as
  // root): its frames are due to the sub-millisecond at high line speeds.
  sched_param realtime{};
  realtime.sched_priority = 1;
  (void)::pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &realtime);
  return true;
}

void RawRtuPeer::SetHandler(PeerHandler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  handler_ = std::move(handler);
}

std::vector<Bytes> RawRtuPeer::Requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

// Bytes are appended to *request until a sound CRC, a failed read, or 5 ms of silence. A request
// with a bad CRC is still returned and goes to the handler.
bool RawRtuPeer::ReadRequest(Bytes* request) {
  uint8_t chunk[512];
  do {
    const ssize_t r = ::read(fd_, chunk, sizeof chunk);
    if (r <= 0) break;
    request->insert(request->end(), chunk, chunk + r);
    // A sound CRC ends the request at once: waiting for silence would delay
    // every answer.
    const size_t n = request->size();
    const uint16_t crc = n >= 4 ? BitwiseCrc(request->data(), n - 2) : 0;
    if (n >= 4 && (*request)[n - 2] == (crc & 0xFF) && (*request)[n - 1] == (crc >> 8)) break;
  } while (Readable(fd_, 5));
  return !request->empty();
}

void RawRtuPeer::Run() {
  struct Due {
    Clock::time_point at;
    Bytes bytes;
  };
  std::vector<Due> queue;  // in the order of their times
  // One bit's duration in whole nanoseconds; at 19200 baud, 52,083 ns.
  const auto bit = std::chrono::nanoseconds(1'000'000'000LL / baud_);
  // Start bit plus 8 data bits plus the stop bits: 10 with one, 11 with two.
  const int masterCharacter = 9 + model_.masterStopBits;
  // Bits from a frame's start until the last of `n` characters is had.
  auto frameBits = [&](size_t n, int character) {
    // With atStopSample the last character counts only to the middle of its stop bit. Example: 8
    // request characters at 10 bits is 7*10+10 = 80 bits, about 4.17 ms at 19200; sampled, 79.5
    // bits.
    const double last = model_.atStopSample ? 9.5 : character;
    return bit * (static_cast<double>(n - 1) * character + last);
  };
  // A frame complete at `at`: its bytes as the master's adapter hands them
  // over (on its ticks, each byte once it is complete).
  const auto epoch = Clock::now();
  auto deliver = [&](Clock::time_point at, const Bytes& bytes, int character) {
    if (model_.usbTickMs <= 0) {
      queue.push_back({at, bytes});
      return;
    }
    const auto tick = std::chrono::milliseconds(model_.usbTickMs);
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Byte i is complete (size-1-i) characters before the whole frame.
      const auto complete = at - std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     bit * static_cast<double>((bytes.size() - 1 - i) * character));
      // Handed over at the next tick boundary counted from epoch, strictly after completion. With
      // 1 ms ticks, 2.3 ms becomes 3 ms and 3.0 ms becomes 4 ms. Bytes handed on the same tick
      // merge into one write.
      const auto handed = epoch + ((complete - epoch) / tick + 1) * tick;
      if (!queue.empty() && queue.back().at == handed) {
        queue.back().bytes.push_back(bytes[i]);
      } else {
        queue.push_back({handed, {bytes[i]}});
      }
    }
  };
  // Frames take the line one after another, also those of different
  // requests (a copy of a reply and the next reply never overlap).
  Clock::time_point lineFree;
  while (!stop_.load()) {
    // Frames are due to the microsecond: a millisecond wait would send a
    // copy late enough, at high line speeds, to pass for the next reply.
    auto wait = std::chrono::nanoseconds(20ms);
    // The wait lasts until the earliest due frame, held between 0 and 20 ms; after the sort, that
    // frame is at the front. ppoll takes nanoseconds, and at most 20 ms keeps tv_nsec in range.
    if (!queue.empty()) wait = std::clamp<std::chrono::nanoseconds>(queue.front().at - Clock::now(), 0ns, 20ms);
    const timespec timeout{0, static_cast<long>(wait.count())};
    pollfd p{fd_, POLLIN, 0};
    if (::ppoll(&p, 1, &timeout, nullptr) == 1) {
      // The first bytes' arrival is taken as the request's start on the modelled line, so crossed
      // is when it would have finished crossing.
      const auto arrived = Clock::now();
      Bytes request;
      if (ReadRequest(&request)) {
        PeerHandler handler;
        {
          std::lock_guard<std::mutex> guard(lock_);
          requests_.push_back(request);
          handler = handler_;
        }
        // The line is busy with the request, then with each frame in turn.
        const auto crossed = arrived + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           frameBits(request.size(), masterCharacter));
        lineFree = std::max(lineFree, crossed);
        // Delays accumulate from arrival, one action after another.
        auto at = arrived;
        for (const PeerAction& action : handler(request)) {
          at += std::chrono::milliseconds(action.delayMs);
          if (action.echo) {
            // An echo that the line cut or garbled: its bytes as given.
            const Bytes& echo = action.bytes.empty() ? request : action.bytes;
            // An echo neither moves at nor takes the line, so it runs beside the frames that
            // follow. Unless early, it is complete no sooner than the request has crossed.
            if (!echo.empty()) deliver(action.early ? at : std::max(at, crossed), echo, masterCharacter);
            continue;
          }
          if (action.bytes.empty()) continue;
          if (!action.early) {
            // A frame starts once both its delay has passed and the line is free, and ends its own
            // length later at 10 bits per character. lineFree then holds the next frame, even one
            // for a later request, behind it. Example: line free 4.17 ms after arrival, no delay,
            // 7 bytes at 19200 end about 7.81 ms after arrival.
            lineFree = std::max(lineFree, at) +
                       std::chrono::duration_cast<std::chrono::nanoseconds>(frameBits(action.bytes.size(), 10));
            at = lineFree;
          }
          deliver(at, action.bytes, 10);
        }
        // Early frames and ticked bytes can be queued out of time order. The sort is stable, so
        // equal times keep their queued order.
        std::stable_sort(queue.begin(), queue.end(), [](const Due& a, const Due& b) { return a.at < b.at; });
      }
    }
    // Every frame due by now is written, earliest first.
    while (!queue.empty() && queue.front().at <= Clock::now()) {
      WriteAll(fd_, queue.front().bytes.data(), queue.front().bytes.size());
      queue.erase(queue.begin());
    }
  }
}

// ---- RecordingOwner ----

void RecordingOwner::MasterLog(int level, const std::string& text) {
  // The lock keeps calls from other threads from racing the test's reads.
  std::lock_guard<std::mutex> guard(lock_);
  lines_.emplace_back(level, text);
}

void RecordingOwner::PingReport(const std::string& host, int result) {
  std::lock_guard<std::mutex> guard(lock_);
  pings_.emplace_back(host, result);
}

std::vector<std::pair<int, std::string>> RecordingOwner::Lines() {
  std::lock_guard<std::mutex> guard(lock_);
  return lines_;
}

std::vector<std::pair<int, std::string>> RecordingOwner::LinesWith(const std::string& text) {
  std::vector<std::pair<int, std::string>> found;
  // Searches a copy from Lines, so the lock is not held during the search. The match is by
  // substring, and an empty text matches every line.
  for (auto& line : Lines()) {
    if (line.second.find(text) != std::string::npos) found.push_back(std::move(line));
  }
  return found;
}

std::vector<std::pair<std::string, int>> RecordingOwner::Pings() {
  std::lock_guard<std::mutex> guard(lock_);
  return pings_;
}

}  // namespace qmx::test
