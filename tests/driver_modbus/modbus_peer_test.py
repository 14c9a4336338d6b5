#!/usr/bin/python3
"""The pymodbus peer of the wire tests (modbus_peer.py) on its own: its line
time, its fault rules alone and together, and its coils, seen from the far
end of a pty (RTU) and of a loopback connection (TCP) with bytes built here."""

import os
import select
import socket
import struct
import subprocess
import sys
import time
import tty
import unittest

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "modbus_peer.py")


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def rtu(*body):
    data = bytes(body)
    crc = crc16(data)
    return data + bytes([crc & 0xFF, crc >> 8])


# FC 4 of the input register (0xA55A) and of the slot count (3).
READ_INPUT = rtu(1, 4, 0x00, 0x00, 0x00, 0x01)
INPUT_REPLY = rtu(1, 4, 2, 0xA5, 0x5A)
READ_SLOTS = rtu(1, 4, 0x11, 0x10, 0x00, 0x01)
SLOTS_REPLY = rtu(1, 4, 2, 0x00, 0x03)
WRITE_COIL_4097 = rtu(1, 5, 0x10, 0x01, 0xFF, 0x00)


class PeerProcess:
    def __init__(self, *args):
        self.process = subprocess.Popen([sys.executable, PEER, *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.ready = self.process.stdout.readline().strip()

    def command(self, line):
        self.process.stdin.write(line + "\n")
        return self.process.stdout.readline().strip()

    def close(self):
        self.process.stdin.close()
        self.process.wait(10)
        self.process.stdout.close()


class Stream:
    """Reads what the peer sends on a file descriptor."""

    def __init__(self, fd, write):
        self.fd = fd
        self.write = write
        self.kept = b""

    def read_until(self, count, limit):
        """`count` bytes, or what came within `limit` seconds; with the time
        the last of them came. Bytes beyond `count` wait for the next read."""
        data, self.kept = self.kept, b""
        at = time.monotonic() if data else None
        deadline = time.monotonic() + limit
        while len(data) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                break
            chunk = os.read(self.fd, 4096)
            if not chunk:
                break
            data += chunk
            at = time.monotonic()
        self.kept = data[count:]
        return data[:count], at

    def read_for(self, seconds):
        return self.read_until(1 << 20, seconds)[0]


class RtuLine:
    """A pty: the peer on its far end, the test on the near one."""

    def __init__(self, *options):
        self.near, self.far = os.openpty()
        tty.setraw(self.far)
        self.peer = PeerProcess("--rtu", os.ttyname(self.far), *options)
        self.stream = Stream(self.near, lambda data: os.write(self.near, data))

    def close(self):
        self.peer.close()
        os.close(self.near)
        os.close(self.far)


class LineTime(unittest.TestCase):
    """At 300 baud a one-register read (8 bytes) and its reply (7 bytes)
    take 500 ms on the line."""

    LINE_TIME = 15 * 10 / 300.0

    def answer_time(self, *options):
        line = RtuLine("--baud", "300", *options)
        try:
            self.assertEqual(line.peer.ready, "READY rtu=" + os.ttyname(line.far))
            self.assertEqual(line.peer.command("fault echo"), "OK")
            sent = time.monotonic()
            line.stream.write(READ_INPUT)
            echo, echoed = line.stream.read_until(len(READ_INPUT), 3)
            reply, replied = line.stream.read_until(len(INPUT_REPLY), 3)
            self.assertEqual(echo, READ_INPUT)
            self.assertEqual(reply, INPUT_REPLY)
            self.assertLess(echoed - sent, self.LINE_TIME, "the echo does not wait for the line")
            return replied - sent
        finally:
            line.close()

    def test_a_paced_reply_waits_for_request_and_reply_to_cross_the_line(self):
        self.assertGreaterEqual(self.answer_time(), self.LINE_TIME)

    def test_without_line_time_the_reply_leaves_at_once(self):
        self.assertLess(self.answer_time("--no-line-time"), self.LINE_TIME)


# What comes back to each request in turn while the rules stand.
RULE_CASES = [
    ("echo", ["echo"], [READ_INPUT + INPUT_REPLY] * 2),
    ("echo before silence", ["echo", "silence"], [READ_INPUT] * 2),
    ("echo before a lost reply", ["lose=2", "echo"], [READ_INPUT + INPUT_REPLY, READ_INPUT]),
    ("echo once", ["echo,count=1"], [READ_INPUT + INPUT_REPLY, INPUT_REPLY]),
    ("silence", ["silence"], [b""] * 2),
    ("every third reply lost", ["lose=3"], [INPUT_REPLY, INPUT_REPLY, b"", INPUT_REPLY, INPUT_REPLY, b""]),
    ("two lost replies", ["lose=1,count=2"], [b"", b"", INPUT_REPLY]),
    ("the second reply lost once", ["lose=2,count=1"], [INPUT_REPLY, b"", INPUT_REPLY, INPUT_REPLY]),
    ("every reply repeated, every other one lost", ["repeat=40", "lose=2"],
     [INPUT_REPLY * 2, b"", INPUT_REPLY * 2, b""]),
    ("each lose rule counts its own matches", ["lose=2", "lose=3"],
     [INPUT_REPLY, b"", b"", b"", INPUT_REPLY, b""]),
    ("exception", ["exception=2,fc=4"], [rtu(1, 0x84, 2)]),
    ("exception and wrong unit together", ["exception=3", "wrong-unit"], [rtu(2, 0x84, 3)]),
    ("a rule for another function", ["silence,fc=3"], [INPUT_REPLY]),
    ("a rule for another address", ["lose=1,address=0x1110"], [INPUT_REPLY]),
]


class Rules(unittest.TestCase):
    def setUp(self):
        self.line = RtuLine("--no-line-time")

    def tearDown(self):
        self.line.close()

    def test_what_comes_back_to_each_request(self):
        for name, rules, answers in RULE_CASES:
            with self.subTest(name):
                self.assertEqual(self.line.peer.command("clear"), "OK")
                for rule in rules:
                    self.assertEqual(self.line.peer.command("fault " + rule), "OK")
                for turn, answer in enumerate(answers, 1):
                    self.line.stream.write(READ_INPUT)
                    got, _ = self.line.stream.read_until(len(answer), 2)
                    got += self.line.stream.read_for(0.06 if answer else 0.2)
                    self.assertEqual(got.hex(" "), answer.hex(" "), "request %d" % turn)

    def test_a_lost_reply_is_carried_out_a_silenced_one_not(self):
        self.assertEqual(self.line.peer.command("fault lose=1,fc=5,count=1"), "OK")
        self.line.stream.write(WRITE_COIL_4097)
        self.assertEqual(self.line.stream.read_for(0.25), b"")
        self.assertEqual(self.line.peer.command("output"), "OK 02")
        self.assertEqual(self.line.peer.command("fault silence,fc=15,count=1"), "OK")
        self.line.stream.write(rtu(1, 0x0F, 0x10, 0x00, 0x00, 0x08, 0x01, 0xFF))
        self.assertEqual(self.line.stream.read_for(0.25), b"")
        self.assertEqual(self.line.peer.command("output"), "OK 02")
        self.assertEqual(self.line.peer.command("stats"), "OK connections=0 requests=2 echoes=0 writes=1")

    def replies_in_order(self, rule):
        """Two requests 20 ms apart while `rule` stands: the bytes in the
        order they come, and when the last came after the first request."""
        self.assertEqual(self.line.peer.command("fault " + rule), "OK")
        sent = time.monotonic()
        self.line.stream.write(READ_INPUT)
        time.sleep(0.02)
        self.line.stream.write(READ_SLOTS)
        got, at = self.line.stream.read_until(len(INPUT_REPLY) + len(SLOTS_REPLY), 3)
        return got, at - sent

    def test_a_late_reply_holds_up_no_other(self):
        got, took = self.replies_in_order("late=300,fc=4,address=0")
        self.assertEqual(got, SLOTS_REPLY + INPUT_REPLY)
        self.assertGreaterEqual(took, 0.3)

    def test_later_replies_queue_behind_a_delayed_one(self):
        got, took = self.replies_in_order("delay=300,fc=4,address=0")
        self.assertEqual(got, INPUT_REPLY + SLOTS_REPLY)
        self.assertGreaterEqual(took, 0.3)

    def test_the_coils_read_and_write_the_output_byte(self):
        steps = [
            (rtu(1, 0x0F, 0x10, 0x00, 0x00, 0x08, 0x01, 0xA5), rtu(1, 0x0F, 0x10, 0x00, 0x00, 0x08), "A5"),
            (rtu(1, 0x01, 0x10, 0x00, 0x00, 0x08), rtu(1, 0x01, 0x01, 0xA5), "A5"),
            (WRITE_COIL_4097, WRITE_COIL_4097, "A7"),
            (rtu(1, 0x05, 0x10, 0x07, 0x00, 0x00), rtu(1, 0x05, 0x10, 0x07, 0x00, 0x00), "27"),
            (rtu(1, 0x01, 0x10, 0x01, 0x00, 0x03), rtu(1, 0x01, 0x01, 0x03), "27"),
            # Outside the eight coils.
            (rtu(1, 0x05, 0x10, 0x08, 0xFF, 0x00), rtu(1, 0x85, 0x02), "27"),
            (rtu(1, 0x01, 0x10, 0x04, 0x00, 0x05), rtu(1, 0x81, 0x02), "27"),
            (rtu(1, 0x01, 0x0F, 0xFF, 0x00, 0x01), rtu(1, 0x81, 0x02), "27"),
        ]
        for request, reply, output in steps:
            with self.subTest(request.hex(" ")):
                self.line.stream.write(request)
                got, _ = self.line.stream.read_until(len(reply), 2)
                self.assertEqual(got.hex(" "), reply.hex(" "))
                self.assertEqual(self.line.peer.command("output"), "OK " + output)
        self.assertIn(" writes=3", self.line.peer.command("stats"))

    def test_bad_rules_are_refused(self):
        for rule in ["lose=0", "lose", "late=-5", "echo,count=0", "echo,node=2", "drop"]:
            with self.subTest(rule):
                self.assertTrue(self.line.peer.command("fault " + rule).startswith("ERR "))
        self.line.stream.write(READ_INPUT)
        self.assertEqual(self.line.stream.read_until(len(INPUT_REPLY), 2)[0], INPUT_REPLY)


class Tcp(unittest.TestCase):
    """The rules on a TCP connection: the echo is the MBAP request."""

    def test_echo_and_late_on_one_connection(self):
        peer = PeerProcess("--tcp", "127.0.0.1:0")
        try:
            port = int(peer.ready.rpartition(":")[2])
            with socket.create_connection(("127.0.0.1", port), 5) as conn:
                stream = Stream(conn.fileno(), conn.sendall)
                mbap = lambda tid, pdu: struct.pack(">HHHB", tid, 0, len(pdu) + 1, 1) + pdu
                first = mbap(7, bytes([4, 0x00, 0x00, 0x00, 0x01]))
                second = mbap(8, bytes([4, 0x11, 0x10, 0x00, 0x01]))
                for rule in ["echo,count=1", "late=300,count=1"]:
                    self.assertEqual(peer.command("fault " + rule), "OK")
                sent = time.monotonic()
                stream.write(first)
                time.sleep(0.02)
                stream.write(second)
                expected = first + mbap(8, bytes([4, 2, 0x00, 0x03])) + mbap(7, bytes([4, 2, 0xA5, 0x5A]))
                got, at = stream.read_until(len(expected), 3)
                self.assertEqual(got.hex(" "), expected.hex(" "))
                self.assertGreaterEqual(at - sent, 0.3)
            self.assertEqual(peer.command("stats"), "OK connections=1 requests=2 echoes=0 writes=0")
        finally:
            peer.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
