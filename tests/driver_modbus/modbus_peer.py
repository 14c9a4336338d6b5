#!/usr/bin/python3
"""An independent Modbus peer for the driver's tests, on pymodbus 3.0.

It plays a QMX-4101 adapter with two 8-point input modules and one 8-point
output module as the driver addresses it: object-addressed registers
(0x1110 slot count, 0x1113 module list, 0x1114/0x1115 image modes, 0x1119
bus status, 0x1028 I/O update time, 0x2011 + 32 (n - 1) module parameters),
the input image at register 0, the output image at register 2048 (also the
8 coils from 4096: FC 1 reads them, FC 5 and FC 15 write them) and the FC 8
echo. Framing, request decoding and reply encoding are pymodbus's; the
faults are applied to the frames it builds.

  modbus_peer.py (--tcp HOST:PORT | --rtu PATH [--baud N] [--no-line-time]) [--unit N]

On RTU a reply leaves no sooner than request and reply could have crossed
a line at N baud, 8N1 (default 19200), as on a real line or a pty whose
far end waits out the line time; a pty pair itself carries bytes at once.
With --no-line-time a reply leaves as soon as the request is in, as a peer
that knows no line time answers on a pty pair.

Prints "READY tcp=HOST:PORT" or "READY rtu=PATH", then takes one command a
line on stdin and answers each with one line:
  fault KIND[=VALUE][,fc=N][,address=A][,count=N]   add a fault rule
      exception=CODE  exception reply CODE (default 4; the request is not
                      carried out)
      delay=MS        the reply leaves MS ms late (later replies queue behind it)
      late=MS         the reply leaves MS ms late, and later replies do not
                      queue behind it: the next request is answered at once
      silence         no reply (the request is not carried out)
      lose=N          every Nth reply the rule matches is not sent, nor any
                      repeat of it (the request is carried out); counted per rule
      echo            the request's own bytes come back as it crosses, before any
                      reply, as a 2-wire converter echoes them; also when
                      another rule silences or loses the reply
      wrong-unit      the reply carries unit + 1
      wrong-tid       the TCP reply carries another transaction id
      repeat=MS       the reply is sent again MS ms later
    fc=N and address=A narrow the requests a rule matches (address: the
    request's first register or coil). count=N: the rule goes after it has
    taken effect N times (lose: after N lost replies); without it, it stays.
    Every rule that matches a request takes effect, in the order added:
    "echo" and "silence" give the echo and no reply; "repeat=10" and
    "lose=5" repeat every reply but the fifth, tenth, ..., which never come;
    delays and lates of several rules add up.
  clear                     all fault rules go
  stats                     "OK connections=N requests=N echoes=N writes=N"
                            (echoes: FC 8 requests)
  output                    "OK HEX" of the output image byte
  quit
The peer ends when stdin closes.
"""

import argparse
import logging
import os
import selectors
import socket
import sys
import termios
import threading
import time
import tty

from pymodbus.factory import ServerDecoder
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.pdu import ExceptionResponse

OUTPUT_REGISTER = 2048
COIL_BASE = 4096
COIL_COUNT = 8
# Read coils, write single coil, write multiple coils.
COIL_FUNCTIONS = (1, 5, 15)


class Station:
    """The register model: registers by address (FC 3 and FC 4 read the same
    table), the output byte also as the coils from 4096 (FC 1, 5, 15)."""

    def __init__(self):
        self.registers = {
            0x0000: [0xA55A],  # the input image 5A A5
            OUTPUT_REGISTER: [0],
            0x1110: [3],  # ExpansionSlotNo
            0x1113: [0x4101, 0x1808, 0x1808, 0x2808],
            0x1114: [2],  # InputMode: uncompressed, no status word
            0x1115: [0],  # OutputMode
            0x1119: [0],  # BusStatus
            0x1028: [0x0A0B],  # IOUpdateTime
            0x2011: [0x1111],
            0x2031: [0x2222],
            0x2051: [0x3333],
        }
        self.writes = 0

    # The context pymodbus's requests execute against.
    def validate(self, fc, address, count=1):
        if fc in COIL_FUNCTIONS:
            return COIL_BASE <= address and address + count <= COIL_BASE + COIL_COUNT
        return count <= len(self.registers.get(address, []))

    def getValues(self, fc, address, count=1):
        if fc in COIL_FUNCTIONS:
            output = self.registers[OUTPUT_REGISTER][0]
            return [bool(output >> (address - COIL_BASE + i) & 1) for i in range(count)]
        return self.registers[address][:count]

    def setValues(self, fc, address, values):
        self.writes += 1
        if fc in COIL_FUNCTIONS:
            output = self.registers[OUTPUT_REGISTER]
            for i, v in enumerate(values):
                bit = 1 << (address - COIL_BASE + i)
                output[0] = output[0] | bit if v else output[0] & ~bit
        else:
            self.registers[address][: len(values)] = values


KINDS = ("exception", "delay", "late", "silence", "lose", "echo", "wrong-unit", "wrong-tid", "repeat")


class Rule:
    def __init__(self, text):
        parts = text.split(",")
        kind, _, value = parts[0].partition("=")
        if kind not in KINDS:
            raise ValueError("unknown fault " + kind)
        self.kind = kind
        self.value = int(value, 0) if value else (4 if kind == "exception" else 0)
        if self.value < 0 or (kind == "lose" and self.value < 1):
            raise ValueError("bad value " + value)
        # Requests matched so far (lose counts its Nth by them).
        self.seen = 0
        self.fc = None
        self.address = None
        self.count = -1
        for option in parts[1:]:
            key, _, v = option.partition("=")
            if key == "fc":
                self.fc = int(v, 0)
            elif key == "address":
                self.address = int(v, 0)
            elif key == "count":
                self.count = int(v, 0)
                if self.count < 1:
                    raise ValueError("count must be 1 or more")
            else:
                raise ValueError("unknown option " + key)

    def matches(self, request):
        if self.fc is not None and request.function_code != self.fc:
            return False
        if self.address is not None and getattr(request, "address", None) != self.address:
            return False
        return True


class Frame:
    """Bytes that leave on connection `fd` at time `at`. Later replies on
    the connection wait for a frame that holds."""

    def __init__(self, at, fd, data, holds):
        self.at = at
        self.fd = fd
        self.data = data
        self.holds = holds


class Peer:
    def __init__(self, unit, character=0.0):
        self.lock = threading.Lock()
        # Seconds a character takes on the serial line (0: replies leave at once).
        self.character = character
        self.station = Station()
        self.rules = []
        self.unit = unit
        self.connections = 0
        self.requests = 0
        self.echoes = 0
        # Frames waiting to leave, in time order.
        self.outgoing = []

    def take_rules(self, request):
        """The rules that take effect on this request, in the order added."""
        taken = []
        for rule in list(self.rules):
            if not rule.matches(request):
                continue
            rule.seen += 1
            if rule.kind == "lose" and rule.seen % rule.value:
                continue
            taken.append(rule)
            if rule.count > 0:
                rule.count -= 1
                if rule.count == 0:
                    self.rules.remove(rule)
        return taken

    def send(self, at, fd, data, holds):
        self.outgoing.append(Frame(at, fd, data, holds))
        self.outgoing.sort(key=lambda frame: frame.at)

    def answer(self, framer, request, fd, raw):
        """Executes one decoded request (`raw`: its frame as it came) and
        schedules the frames that answer it."""
        with self.lock:
            self.requests += 1
            self.echoes += request.function_code == 8
            rules = self.take_rules(request)
            kinds = [rule.kind for rule in rules]

            def total(kind):
                return sum(rule.value for rule in rules if rule.kind == kind) / 1000.0

            now = time.monotonic()
            if "echo" in kinds:
                # On the line while the request is: complete when it is.
                self.send(now + len(raw) * self.character, fd, raw, False)
            if "silence" in kinds:
                return
            exception = next((rule.value for rule in rules if rule.kind == "exception"), None)
            if exception is not None:
                reply = ExceptionResponse(request.function_code, exception)
            else:
                reply = request.execute(self.station)
            if "lose" in kinds:
                return
            reply.transaction_id = request.transaction_id
            reply.unit_id = request.unit_id
            if "wrong-unit" in kinds:
                reply.unit_id = (request.unit_id + 1) & 0xFF
            if "wrong-tid" in kinds:
                reply.transaction_id = (request.transaction_id + 0x1000) & 0xFFFF
            frame = framer.buildPacket(reply)
            # The request and the reply crossing the line.
            at = now + (len(raw) + len(frame)) * self.character + total("delay")
            # A station answers in order: no reply overtakes one held back
            # before it, except one that is late on its own.
            for waiting in self.outgoing:
                if waiting.fd == fd and waiting.holds and waiting.at > at:
                    at = waiting.at
            late = total("late")
            self.send(at + late, fd, frame, late == 0)
            for rule in rules:
                if rule.kind == "repeat":
                    self.send(at + late + rule.value / 1000.0, fd, frame, late == 0)

    def due_frames(self):
        with self.lock:
            now = time.monotonic()
            due = [frame for frame in self.outgoing if frame.at <= now]
            self.outgoing = [frame for frame in self.outgoing if frame.at > now]
            wait = self.outgoing[0].at - now if self.outgoing else None
        return due, wait

    def forget(self, fd):
        with self.lock:
            self.outgoing = [frame for frame in self.outgoing if frame.fd != fd]

    def command(self, line):
        words = line.split()
        if not words:
            return "ERR empty"
        with self.lock:
            if words[0] == "fault" and len(words) == 2:
                self.rules.append(Rule(words[1]))
                return "OK"
            if words[0] == "clear":
                self.rules = []
                return "OK"
            if words[0] == "stats":
                return "OK connections=%d requests=%d echoes=%d writes=%d" % (
                    self.connections, self.requests, self.echoes, self.station.writes)
            if words[0] == "output":
                return "OK %02X" % self.station.registers[OUTPUT_REGISTER][0]
        return "ERR unknown command"


class KeepsFrame:
    """Keeps the bytes of the frame last taken from the stream (`frame`),
    for the echo."""

    frame = b""

    def advanceFrame(self):  # pylint: disable=invalid-name
        before = self._buffer
        super().advanceFrame()
        self.frame = bytes(before[: len(before) - len(self._buffer)])


class RtuFramer(KeepsFrame, ModbusRtuFramer):
    pass


class SocketFramer(KeepsFrame, ModbusSocketFramer):
    pass


def serve_tcp(peer, listener):
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    framers = {}
    sockets = {}
    while True:
        due, wait = peer.due_frames()
        for frame in due:
            if frame.fd in sockets:
                try:
                    sockets[frame.fd].sendall(frame.data)
                except OSError:
                    pass
        timeout = 0.05 if wait is None else max(0.0, min(wait, 0.05))
        for key, _ in selector.select(timeout):
            if key.fileobj is listener:
                conn, _ = listener.accept()
                conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                sockets[conn.fileno()] = conn
                framers[conn.fileno()] = SocketFramer(ServerDecoder())
                selector.register(conn, selectors.EVENT_READ)
                with peer.lock:
                    peer.connections += 1
                continue
            conn = key.fileobj
            fd = conn.fileno()
            try:
                data = conn.recv(4096)
            except OSError:
                data = b""
            if not data:
                selector.unregister(conn)
                peer.forget(fd)
                del sockets[fd], framers[fd]
                conn.close()
                continue
            framer = framers[fd]
            framer.processIncomingPacket(
                data, lambda request, f=framer, d=fd: peer.answer(f, request, d, f.frame), unit=[], single=True)


def open_line(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd, termios.TCSANOW)
    return fd


def serve_rtu(peer, fd):
    framer = RtuFramer(ServerDecoder())
    selector = selectors.DefaultSelector()
    selector.register(fd, selectors.EVENT_READ)
    while True:
        due, wait = peer.due_frames()
        for frame in due:
            os.write(fd, frame.data)
        timeout = 0.05 if wait is None else max(0.0, min(wait, 0.05))
        if selector.select(timeout):
            data = os.read(fd, 4096)
            framer.processIncomingPacket(
                data, lambda request: peer.answer(framer, request, fd, framer.frame), unit=[peer.unit])


def main():
    # Exception replies are what the faults ask for, not errors to report.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    parser = argparse.ArgumentParser()
    parser.add_argument("--tcp")
    parser.add_argument("--rtu")
    parser.add_argument("--unit", type=int, default=1)
    parser.add_argument("--baud", type=int, default=19200)
    parser.add_argument("--no-line-time", action="store_true")
    parser.add_argument("--stdin")  # the test harness names its control channel
    args = parser.parse_args()
    peer = Peer(args.unit, 0.0 if args.tcp or args.no_line_time else 10.0 / args.baud)
    if args.tcp:
        host, _, port = args.tcp.rpartition(":")
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((host, int(port)))
        listener.listen(8)
        threading.Thread(target=serve_tcp, args=(peer, listener), daemon=True).start()
        ready = "READY tcp=%s:%d" % listener.getsockname()
    else:
        # Open and raw before READY: nothing the other end sends is cooked.
        threading.Thread(target=serve_rtu, args=(peer, open_line(args.rtu)), daemon=True).start()
        ready = "READY rtu=" + args.rtu
    print(ready, flush=True)
    for line in sys.stdin:
        if line.strip() == "quit":
            break
        try:
            answer = peer.command(line)
        except (ValueError, IndexError) as error:
            answer = "ERR %s" % error
        print(answer, flush=True)


if __name__ == "__main__":
    main()
