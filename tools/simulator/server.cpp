/*
 * Runs the simulator's network and serial side as one poll loop on a single thread. Open creates
 * the TCP listener, RTU line, discovery and Modbus UDP sockets and control socket that the
 * configuration asks for. Run then rebuilds the poll set on each pass, reads requests, hands them
 * to sim_ and turns each ReplyPlan into timed Pending items in a Queue per destination. Flush and
 * FlushUdp send items once their due time comes; RTU items also wait until the line could have
 * carried request and reply. Signals reach the loop through a pipe, and control lines from stdin
 * or the control socket go to sim_.Execute.
 */
#include "tools/simulator/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace qmx::sim {
namespace {

// Self-pipe: OnSignal writes one byte to [1] and Run polls [0], so SIGINT or SIGTERM ends the loop
// with no work inside the handler.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  // write is allowed in a signal handler. Run makes the pipe non-blocking, so a full pipe just
  // loses the byte; one byte already waiting is enough to wake the loop.
  if (g_signalPipe[1] >= 0) (void)!::write(g_signalPipe[1], &c, 1);
}

// Adds O_NONBLOCK to the flags the descriptor already has.
void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writes all of text, waiting up to 100 ms on POLLOUT whenever the descriptor is full. It gives up
// quietly on any other error or a zero-length write.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

// Returns the port the socket is bound to, which differs from the configured one when port 0 asked
// for any free port; -1 when it cannot be read.
int BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
  return ntohs(a.sin_port);
}

}  // namespace

Server::Server(const SimConfig& config) : config_(config), sim_(config), rtu_(config.rtuGapMs) {
  start_ = Now();
  // Start bit, data bits, parity bit, stop bits.
  const SerialSettings& s = config_.serial;
  // Gives the time of one character on the line. At 9600 baud 8N1 that is 1 + 8 + 0 + 1 = 10 bits,
  // and 1e9 * 10 / 9600 = 1,041,666 ns; at 19200,8,E,2 it is 12 bits, or 625,000 ns.
  const int bits = 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + s.stopBits;
  if (s.baud > 0 && config_.lineTime) rtuCharacter_ = std::chrono::nanoseconds(1'000'000'000LL * bits / s.baud);
}

Server::~Server() {
  CloseAllClients();
  for (LineClient& c : controlClients_) ::close(c.fd);
  // The control socket file is removed as well, so the next start finds the path free.
  if (controlFd_ >= 0) {
    ::close(controlFd_);
    ::unlink(config_.controlPath.c_str());
  }
  if (udpFd_ >= 0) ::close(udpFd_);
  if (modbusUdpFd_ >= 0) ::close(modbusUdpFd_);
  CloseRtu();
  if (rtuCtx_) modbus_free(rtuCtx_);
  if (listenFd_ >= 0) ::close(listenFd_);
  if (tcpCtx_) modbus_free(tcpCtx_);
}

// Counts milliseconds on a monotonic clock, so wall-clock changes do not move due times.
uint64_t Server::Now() const {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void Server::Log(const std::string& line) const {
  if (config_.verbose) WriteAll(2, "qmx-sim: " + line + "\n");
}

// Opens each configured transport in turn. On a failure it returns false, leaving those already
// open for the destructor to close.
bool Server::Open(std::string* error) {
  if (config_.tcp.enabled()) {
    tcpCtx_ = modbus_new_tcp(config_.tcp.address.c_str(), config_.tcp.port);
    if (!tcpCtx_) {
      *error = "cannot create the TCP context: " + std::string(modbus_strerror(errno));
      return false;
    }
    // Sets a backlog of 16 pending connections; config_.maxClients limits the accepted ones in
    // AcceptTcp.
    listenFd_ = modbus_tcp_listen(tcpCtx_, 16);
    if (listenFd_ < 0) {
      *error = "cannot listen on " + config_.tcp.text() + ": " + modbus_strerror(errno);
      return false;
    }
    SetNonBlocking(listenFd_);
    // Kept for ReadyLine, so a configured port 0 reports the port actually chosen.
    tcpPort_ = BoundPort(listenFd_);
  }
  if (!config_.rtuDevice.empty()) {
    rtuCtx_ = modbus_new_rtu(config_.rtuDevice.c_str(), config_.serial.baud, config_.serial.parity,
                             config_.serial.dataBits, config_.serial.stopBits);
    if (!rtuCtx_) {
      *error = "cannot create the RTU context: " + std::string(modbus_strerror(errno));
      return false;
    }
    if (!ReopenRtu()) {
      *error = "cannot open " + config_.rtuDevice + ": " + modbus_strerror(errno);
      return false;
    }
  }
  if (config_.discovery.enabled()) {
    udpFd_ = BindUdp(config_.discovery, &udpPort_, error, "the discovery responder");
    if (udpFd_ < 0) return false;
  }
  if (config_.udp.enabled()) {
    modbusUdpFd_ = BindUdp(config_.udp, &modbusUdpPort_, error, "Modbus over UDP");
    if (modbusUdpFd_ < 0) return false;
  }
  if (!config_.controlPath.empty()) {
    sockaddr_un a{};
    if (config_.controlPath.size() >= sizeof a.sun_path) {
      *error = "control socket path too long";
      return false;
    }
    struct stat st {};
    // Only an existing socket file is removed; any other file at the path stays, and bind then
    // fails.
    if (::lstat(config_.controlPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(config_.controlPath.c_str());
    controlFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    a.sun_family = AF_UNIX;
    // The length check above leaves room for the terminating zero.
    std::strncpy(a.sun_path, config_.controlPath.c_str(), sizeof a.sun_path - 1);
    if (::bind(controlFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(controlFd_, 4) != 0) {
      *error = "cannot listen on " + config_.controlPath + ": " + std::strerror(errno);
      ::close(controlFd_);
      controlFd_ = -1;
      return false;
    }
  }
  switch (config_.stdinMode) {
    case StdinMode::Ignore: stdinCommands_ = false; break;
    case StdinMode::Commands: stdinCommands_ = true; break;
    case StdinMode::Auto: {
      struct stat st {};
      // A pipe or socket, or the terminal while we are in its foreground.
      const bool foregroundTty = ::isatty(0) && ::tcgetpgrp(0) == ::getpgrp();
      stdinCommands_ = foregroundTty || (::fstat(0, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)));
      break;
    }
  }
  return true;
}

// Binds a non-blocking UDP socket and reports the bound port through *port. On a bind failure it
// closes the socket, fills *error naming `what` and returns -1.
int Server::BindUdp(const Endpoint& at, int* port, std::string* error, const char* what) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  // Several responders may share a port (each gets a copy of a broadcast).
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(at.port));
  ::inet_pton(AF_INET, at.address.c_str(), &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    *error = std::string("cannot bind ") + what + " to " + at.text() + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  *port = BoundPort(fd);
  return fd;
}

std::string Server::ReadyLine() const {
  std::string s = "READY";
  if (listenFd_ >= 0) s += " tcp=" + config_.tcp.address + ":" + std::to_string(tcpPort_);
  if (modbusUdpFd_ >= 0) s += " udp=" + config_.udp.address + ":" + std::to_string(modbusUdpPort_);
  if (rtuCtx_) s += " rtu=" + config_.rtuDevice;
  if (udpFd_ >= 0) s += " discovery=" + config_.discovery.address + ":" + std::to_string(udpPort_);
  if (controlFd_ >= 0) s += " control=" + config_.controlPath;
  s += " nodes=";
  for (size_t i = 0; i < sim_.stations().size(); ++i) {
    if (i) s += ',';
    s += std::to_string(sim_.stations()[i]->node());
  }
  return s;
}

// Each reopen starts from a closed line with an empty reply queue. rtuFd_ stays -1 on failure,
// which Run takes as its cue to retry.
bool Server::ReopenRtu() {
  CloseRtu();
  if (modbus_connect(rtuCtx_) != 0) return false;
  rtuFd_ = modbus_get_socket(rtuCtx_);
  return rtuFd_ >= 0;
}

void Server::CloseRtu() {
  if (rtuCtx_ && rtuFd_ >= 0) modbus_close(rtuCtx_);
  rtuFd_ = -1;
  // Replies still queued for the old line are dropped, so none go out on a reopened one.
  rtuOut_ = Queue{};
}

// Lays a plan's chunks out in time after whatever the queue already holds, with the delays adding
// up. With an empty queue at now 1000 and chunk delays 0 and 300, the items are due at 1000 and
// 1300; a close marker, if asked for, is due at 1300. Starting from the last due time keeps
// replies in request order.
void Server::Enqueue(Queue& q, const ReplyPlan& plan, uint64_t now) {
  uint64_t t = q.items.empty() ? now : std::max(now, q.items.back().due);
  for (const ReplyChunk& c : plan.chunks) {
    t += c.delayMs;
    q.items.push_back({t, c.bytes, false});
  }
  if (plan.close) q.items.push_back({t, {}, true});
}

// Sets the notBefore of each new RTU item to when it would have finished crossing the line. At
// 9600 8N1, an 8-byte request and a 7-byte reply give now plus 15 characters, about 15.6 ms. A
// following 5-byte chunk gets about 20.8 ms, or later if its own notBefore is already later.
void Server::HoldForTheLine(size_t firstNew, size_t requestLength) {
  // The request had crossed by now at the earliest; each frame after it
  // crosses behind the one before.
  auto lineFree = std::chrono::steady_clock::now() + rtuCharacter_ * static_cast<long>(requestLength);
  for (size_t i = firstNew; i < rtuOut_.items.size(); ++i) {
    Pending& p = rtuOut_.items[i];
    lineFree = std::max(lineFree, p.notBefore) + rtuCharacter_ * static_cast<long>(p.bytes.size());
    p.notBefore = lineFree;
  }
}

// Sends front items whose due time has come and, unless one is half sent, whose notBefore has
// passed. It returns true when done or blocked, with q.sent keeping the offset for the next call.
// It returns false on a close marker or a send error, which callers treat as a closed connection
// or a failed line.
bool Server::Flush(Queue& q, int fd, uint64_t now) {
  while (!q.items.empty() && q.items.front().due <= now &&
         (q.sent > 0 || q.items.front().notBefore <= std::chrono::steady_clock::now())) {
    Pending& p = q.items.front();
    if (p.close) return false;
    while (q.sent < p.bytes.size()) {
      // The serial line is a tty, not a socket, so it takes write. Sockets use send with
      // MSG_NOSIGNAL, so a closed peer gives an error instead of SIGPIPE.
      const ssize_t n = fd == rtuFd_ ? ::write(fd, p.bytes.data() + q.sent, p.bytes.size() - q.sent)
                                     : ::send(fd, p.bytes.data() + q.sent, p.bytes.size() - q.sent, MSG_NOSIGNAL);
      if (n > 0) {
        q.sent += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return true;  // POLLOUT brings us back
      } else {
        return false;
      }
    }
    // Waits until the frame has been transmitted before the next one is written.
    if (fd == rtuFd_) ::tcdrain(fd);
    q.items.pop_front();
    q.sent = 0;
  }
  return true;
}

// Returns the poll timeout in ms: at most 1000, and less for the earliest due TCP or UDP reply,
// the end of a partial RTU frame, or the 500 ms retry of a lost serial line. A due time already
// past gives 0.
int Server::NextWakeMs(uint64_t now) const {
  int64_t wake = 1000;
  auto consider = [&](const Queue& q) {
    if (!q.items.empty()) wake = std::min<int64_t>(wake, static_cast<int64_t>(q.items.front().due) - static_cast<int64_t>(now));
  };
  for (const Client& c : clients_) consider(c.out);
  consider(udpOut_);  // the serial line's queue: NextWake
  const int gap = rtu_.MsUntilGap(now);
  if (gap >= 0) wake = std::min<int64_t>(wake, gap);
  if (rtuCtx_ && rtuFd_ < 0) wake = std::min<int64_t>(wake, 500);
  return static_cast<int>(std::max<int64_t>(wake, 0));
}

// Adds the RTU queue at nanosecond precision. Its front waits for its due time and, if none of it
// is sent yet, also for its notBefore, the same condition Flush uses.
std::chrono::nanoseconds Server::NextWake(uint64_t now) const {
  std::chrono::nanoseconds wake = std::chrono::milliseconds(NextWakeMs(now));
  if (!rtuOut_.items.empty()) {
    const Pending& front = rtuOut_.items.front();
    std::chrono::nanoseconds left = std::chrono::milliseconds(static_cast<int64_t>(front.due) - static_cast<int64_t>(now));
    if (rtuOut_.sent == 0) left = std::max(left, std::chrono::nanoseconds(front.notBefore - std::chrono::steady_clock::now()));
    wake = std::min(wake, std::max(left, std::chrono::nanoseconds(0)));
  }
  return wake;
}

// Accepts until the listener has no more; connections beyond config_.maxClients are closed at
// once.
void Server::AcceptTcp() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (static_cast<int>(clients_.size()) >= config_.maxClients) {
      Log("connection refused: too many clients");
      ::close(fd);
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Client c;
    c.fd = fd;
    c.lastActivity = Now();
    clients_.push_back(std::move(c));
    Log("TCP client connected");
  }
}

// Drains the socket into c.in, then serves every complete request buffered. It returns false on a
// peer close, a read error or a malformed header, and Run then closes the client.
bool Server::ReadTcp(Client& c, uint64_t now) {
  uint8_t buf[4096];
  for (;;) {
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.in.insert(c.in.end(), buf, buf + n);
      continue;
    }
    if (n == 0) return false;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    if (errno == EINTR) continue;
    return false;
  }
  c.lastActivity = now;
  for (;;) {
    TcpRequest req;
    const TcpCut cut = CutTcpRequest(c.in, &req);
    if (cut == TcpCut::NeedMore) return true;
    if (cut == TcpCut::Malformed) {
      Log("malformed MBAP header, closing the connection");
      return false;
    }
    if (req.protocolId != 0) {
      Log("request with protocol id " + std::to_string(req.protocolId) + " ignored");
      // A request with another protocol id gets no reply; the loop goes on to the next one.
      continue;
    }
    // The simulator's clock is the milliseconds since the server was constructed.
    sim_.SetTime(now - start_);
    const ReplyPlan plan = sim_.HandleTcp(req);
    if (config_.verbose) {
      std::string line = "T< " + ToHex(TcpFrame(req.transactionId, req.unit, req.pdu)) + "  >";
      for (const ReplyChunk& ch : plan.chunks) line.append(" ").append(ToHex(ch.bytes));
      if (plan.chunks.empty()) line += plan.close ? " (close)" : " (silence)";
      Log(line);
    }
    Enqueue(c.out, plan, now);
  }
}

// Feeds whatever the line holds to the framer, then serves the complete frames.
void Server::ReadRtu(uint64_t now) {
  uint8_t buf[512];
  for (;;) {
    const ssize_t n = ::read(rtuFd_, buf, sizeof buf);
    if (n > 0) {
      rtu_.Feed(buf, static_cast<size_t>(n), now);
      continue;
    }
    // A line set up without a minimum count returns 0 when nothing is waiting.
    if (n == 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) break;
    if (n < 0 && errno == EINTR) continue;
    // The line went away (the other end of the pty closed): try again later.
    Log("serial line lost, reopening");
    CloseRtu();
    rtuRetryAt_ = now + 500;
    return;
  }
  ServeRtuFrames(now);
}

void Server::ServeRtuFrames(uint64_t now) {
  // seenBad_ trails the framer's count, so each new bad frame is counted once in the simulator.
  while (rtu_.badFrames() > seenBad_) {
    ++seenBad_;
    sim_.CountBadFrame();
    Log("bad RTU frame discarded");
  }
  uint8_t unit = 0;
  Bytes pdu;
  while (rtu_.Next(&unit, &pdu)) {
    sim_.SetTime(now - start_);
    const ReplyPlan plan = sim_.HandleRtu(unit, pdu);
    if (config_.verbose) {
      std::string line = "R< ";
      line += ToHex(RtuFrame(unit, pdu));
      line += "  >";
      for (const ReplyChunk& ch : plan.chunks) line.append(" ").append(ToHex(ch.bytes));
      if (plan.chunks.empty()) line += " (no reply)";
      Log(line);
    }
    const size_t queued = rtuOut_.items.size();
    Enqueue(rtuOut_, plan, now);
    // The request length on the line is the unit byte, the PDU and two CRC bytes, so a 5-byte PDU
    // gives 8 characters.
    HoldForTheLine(queued, 1 + pdu.size() + 2);
  }
}

// Answers each discovery datagram to the address it came from, and stays silent when the simulator
// returns no bytes.
void Server::ReadDiscovery() {
  for (;;) {
    uint8_t buf[1500];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(udpFd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    const Bytes reply = sim_.HandleDiscovery(buf, static_cast<size_t>(n));
    char addr[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
    Log("discovery datagram of " + std::to_string(n) + " bytes from " + addr + ":" +
        std::to_string(ntohs(from.sin_port)) + (reply.empty() ? ", no reply" : ", replying"));
    if (!reply.empty())
      ::sendto(udpFd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

void Server::ReadModbusUdp(uint64_t now) {
  for (;;) {
    uint8_t buf[1500];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(modbusUdpFd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    // One request per datagram; bytes beyond its MBAP length are ignored.
    Bytes datagram(buf, buf + n);
    TcpRequest req;
    if (CutTcpRequest(datagram, &req) != TcpCut::Request || req.protocolId != 0) {
      Log("UDP datagram of " + std::to_string(n) + " bytes is no Modbus request, ignored");
      continue;
    }
    sim_.SetTime(now - start_);
    const ReplyPlan plan = sim_.HandleTcp(req, 'U');
    if (config_.verbose) {
      std::string line = "U< ";
      line += ToHex(TcpFrame(req.transactionId, req.unit, req.pdu));
      line += "  >";
      for (const ReplyChunk& ch : plan.chunks) line.append(" ").append(ToHex(ch.bytes));
      if (plan.chunks.empty()) line += " (no reply)";
      Log(line);
    }
    // Each piece of a segmented reply is a datagram of its own; there is no
    // connection to drop.
    const size_t before = udpOut_.items.size();
    Enqueue(udpOut_, plan, now);
    // Stamping the sender on each new item lets FlushUdp address it there.
    for (size_t i = before; i < udpOut_.items.size(); ++i) udpOut_.items[i].to = from;
  }
}

// Sends due items without the line pacing of RTU; close markers send nothing, and send errors are
// ignored.
void Server::FlushUdp(uint64_t now) {
  while (!udpOut_.items.empty() && udpOut_.items.front().due <= now) {
    const Pending& p = udpOut_.items.front();
    if (!p.close)
      ::sendto(modbusUdpFd_, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to),
               sizeof p.to);
    udpOut_.items.pop_front();
  }
}

// Each control connection gets its own line buffer.
void Server::AcceptControl() {
  for (;;) {
    const int fd = ::accept4(controlFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    controlClients_.push_back({fd, {}});
  }
}

// Returns 1 while the source is open, 0 at end of input and -1 on a read error. Complete lines
// already buffered are still executed in order, with a trailing CR stripped and blank lines
// skipped, and each answer goes to replyFd.
int Server::ReadLines(int fd, std::string& buffer, int replyFd) {
  // One read per readiness, so a terminal on stdin is never switched to
  // non-blocking mode (that would reach the shell that shares it).
  char buf[1024];
  int state = 1;
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) buffer.append(buf, static_cast<size_t>(n));
  else if (n == 0) state = 0;
  else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) state = -1;
  size_t nl;
  while ((nl = buffer.find('\n')) != std::string::npos) {
    std::string line = buffer.substr(0, nl);
    buffer.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const std::string answer = sim_.Execute(line);
    Log("control: " + line + " -> " + answer);
    WriteAll(replyFd, answer + "\n");
    // A disconnect command closes every TCP client at once; Run checks client indices against fds
    // because of this.
    if (sim_.TakeDisconnectRequest()) CloseAllClients();
  }
  return state;
}

void Server::CloseAllClients() {
  for (Client& c : clients_) ::close(c.fd);
  clients_.clear();
}

// Reads the TCP idle timeout in seconds from the primary station's object, big-endian, so bytes
// 0x00 0x3C give 60. 0 or an unreadable object turns the timeout off.
uint16_t Server::IdleTimeoutSeconds() {
  Bytes b;
  if (!sim_.primary().ObjectBytes(reg::kTcpConnectionTimeout, &b) || b.size() != 2) return 0;
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

// Loops until a signal, the simulator's quit request, the end of stdin or a poll error, then
// returns 0.
int Server::Run() {
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
  }
  ::signal(SIGPIPE, SIG_IGN);
  // Commands from a terminal: a simulator put in the background stops
  // reading them instead of being stopped by the terminal.
  ::signal(SIGTTIN, SIG_IGN);

  while (!stop_ && !sim_.quitRequested()) {
    uint64_t now = Now();
    // A lost RTU line is retried every 500 ms.
    if (rtuCtx_ && rtuFd_ < 0 && now >= rtuRetryAt_) {
      if (!ReopenRtu()) rtuRetryAt_ = now + 500;
    }
    std::vector<pollfd> fds;
    // what[k] holds the source of fds[k] and its index, since the set is rebuilt on every pass.
    enum Kind { kSignal, kStdin, kListen, kClient, kRtu, kUdp, kModbusUdp, kControl, kControlClient };
    std::vector<std::pair<Kind, size_t>> what;
    auto add = [&](int fd, short events, Kind k, size_t i = 0) {
      fds.push_back({fd, events, 0});
      what.emplace_back(k, i);
    };
    if (g_signalPipe[0] >= 0) add(g_signalPipe[0], POLLIN, kSignal);
    if (stdinCommands_) add(0, POLLIN, kStdin);
    if (listenFd_ >= 0) add(listenFd_, POLLIN, kListen);
    for (size_t i = 0; i < clients_.size(); ++i) {
      // POLLOUT is asked for only while a reply is half sent; otherwise due replies go out when
      // the timeout wakes the loop.
      const bool waiting = clients_[i].out.sent > 0;
      add(clients_[i].fd, static_cast<short>(POLLIN | (waiting ? POLLOUT : 0)), kClient, i);
    }
    if (rtuFd_ >= 0) add(rtuFd_, static_cast<short>(POLLIN | (rtuOut_.sent > 0 ? POLLOUT : 0)), kRtu);
    if (udpFd_ >= 0) add(udpFd_, POLLIN, kUdp);
    if (modbusUdpFd_ >= 0) add(modbusUdpFd_, POLLIN, kModbusUdp);
    if (controlFd_ >= 0) add(controlFd_, POLLIN, kControl);
    for (size_t i = 0; i < controlClients_.size(); ++i) add(controlClients_[i].fd, POLLIN, kControlClient, i);

    const auto wake = NextWake(now);
    const timespec timeout{static_cast<time_t>(wake.count() / 1'000'000'000),
                           static_cast<long>(wake.count() % 1'000'000'000)};
    const int r = ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
    // An interrupted ppoll is not an error: the pass skips dispatch but still flushes below.
    if (r < 0 && errno != EINTR) break;
    now = Now();
    // Closures wait until the dispatch loop is done, so indices into fds and what stay valid.
    std::vector<int> closedClients;
    std::vector<size_t> closedControl;
    for (size_t k = 0; r > 0 && k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      const auto [kind, i] = what[k];
      switch (kind) {
        case kSignal: stop_ = true; break;
        case kStdin: {
          const int state = ReadLines(0, stdinBuffer_, 1);
          // On end or error stdin is no longer polled; only the end also stops the program.
          if (state <= 0) stdinCommands_ = false;
          if (state == 0) stop_ = true;  // the end of the commands: whoever drove us is gone
          break;
        }
        case kListen: AcceptTcp(); break;
        case kClient:
          // A "disconnect" command may have closed the clients meanwhile.
          if (i < clients_.size() && clients_[i].fd == fds[k].fd && !ReadTcp(clients_[i], now))
            closedClients.push_back(fds[k].fd);
          break;
        case kRtu:
          if (fds[k].revents & (POLLHUP | POLLERR)) {
            Log("serial line hung up, reopening");
            CloseRtu();
            rtuRetryAt_ = now + 500;
          } else {
            ReadRtu(now);
          }
          break;
        case kUdp: ReadDiscovery(); break;
        case kModbusUdp: ReadModbusUdp(now); break;
        case kControl: AcceptControl(); break;
        case kControlClient:
          if (ReadLines(controlClients_[i].fd, controlClients_[i].in, controlClients_[i].fd) <= 0)
            closedControl.push_back(i);
          break;
      }
    }
    // Erased back to front, so the indices collected earlier still point to the right clients.
    for (auto it = closedControl.rbegin(); it != closedControl.rend(); ++it) {
      ::close(controlClients_[*it].fd);
      controlClients_.erase(controlClients_.begin() + static_cast<long>(*it));
    }
    // Matched by descriptor rather than index, in case a disconnect command cleared clients_
    // meanwhile.
    for (int fd : closedClients) {
      auto it = std::find_if(clients_.begin(), clients_.end(), [fd](const Client& c) { return c.fd == fd; });
      if (it == clients_.end()) continue;
      ::close(fd);
      clients_.erase(it);
      Log("TCP client closed");
    }
    // Ticking the framer on every pass lets the quiet gap end a frame even when no bytes arrive.
    rtu_.Tick(now);
    ServeRtuFrames(now);
    // Idle clients are closed only when nothing is queued for them.
    const uint16_t idle = IdleTimeoutSeconds();
    for (size_t i = clients_.size(); i-- > 0;) {
      Client& c = clients_[i];
      // A client accepted in this pass has a later time than `now`: compare
      // without subtracting, or it would look idle for ages and be closed.
      const bool idleOut = idle > 0 && c.out.items.empty() && now >= c.lastActivity + idle * 1000ull;
      if (!Flush(c.out, c.fd, now) || idleOut) {
        ::close(c.fd);
        clients_.erase(clients_.begin() + static_cast<long>(i));
        Log(idleOut ? "idle TCP client closed" : "TCP connection closed");
      }
    }
    if (modbusUdpFd_ >= 0) FlushUdp(now);
    // A failed serial write drops the line and its queue and retries in 500 ms.
    if (rtuFd_ >= 0 && !Flush(rtuOut_, rtuFd_, now)) {
      Log("serial write failed");
      CloseRtu();
      rtuRetryAt_ = now + 500;
    }
  }
  return 0;
}

}  // namespace qmx::sim
