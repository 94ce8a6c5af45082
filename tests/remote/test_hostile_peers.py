"""Peers that flood, stall or crowd the server: its memory and its connections, seen from outside.

Memory comes from /proc/<pid>/status of the harness, the connections' state
from `ss`; each memory check has a desktop of its own, as the peak is the
process's.
"""
import asyncio
import json
import os
import subprocess
import tempfile
import threading
import time
import unittest

import websockets

from harness import Harness, next_source, run, tcp_connect
from session_client import Desktop, input_frame, new_device, output_until, publish, recv_text, spawn, wait_for

MIB = 1 << 20


def memory(h):
    """(resident, peak resident) of the harness in bytes."""
    with open("/proc/%d/status" % h.proc.pid) as f:
        fields = dict(line.split(":", 1) for line in f)
    return tuple(int(fields[k].split()[0]) * 1024 for k in ("VmRSS", "VmHWM"))


def sanitized(h):
    """Whether the harness runs under AddressSanitizer, whose quarantine keeps
    freed memory resident: its peak says nothing about the program's."""
    with open("/proc/%d/maps" % h.proc.pid) as f:
        return "libasan" in f.read()


def server_side_connections(port, source):
    """States of the server's sockets to a client at `source` (TIME-WAIT left out)."""
    out = subprocess.run(["ss", "-tanH", "state", "all", "src", "127.0.0.1", "sport", "= :%d" % port,
                          "dst", source], capture_output=True, text=True, check=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.split() and line.split()[0] != "TIME-WAIT"]


class InputToAPaneThatDoesNotReadTest(unittest.TestCase):
    def setUp(self):
        self.d = Desktop()
        self.h = self.d.h
        self.device = new_device(self.h)
        self.fifo = os.path.join(tempfile.mkdtemp(prefix="qm-fifo-"), "go")
        os.mkfifo(self.fifo)

    def tearDown(self):
        self.d.close()
        os.unlink(self.fifo)
        os.rmdir(os.path.dirname(self.fifo))

    def test_the_phone_is_held_back_and_served_again_once_the_program_reads(self):
        pane = spawn(self.h)
        publish(self.h, "main", [pane])
        frame = input_frame(pane, b"y" * (64 * 1024 - 16))

        async def go():
            ws, _ = await self.d.hello(self.device)
            await self.d.subscribe(ws, pane)
            # Raw and silent, so the flood neither echoes nor waits for a line;
            # the program reads nothing until the test writes to the fifo.
            await ws.send(input_frame(pane, "stty raw -echo; echo GO-$((1+1)); read -r _ < %s; exec cat >/dev/null\n"
                                      % self.fifo))
            await output_until(ws, pane, b"GO-2")
            await ws.send(json.dumps({"type": "unsubscribe", "paneId": pane}))
            before = memory(self.h)[0]
            sent = 0
            while sent < 512 * MIB:
                try:
                    await asyncio.wait_for(ws.send(frame), 3)
                except asyncio.TimeoutError:
                    break  # the server stopped taking input: the frame is written, not yet read
                sent += len(frame)
            await asyncio.sleep(1)
            grown = memory(self.h)[0] - before
            with open(self.fifo, "w") as f:
                f.write("go\n")
            start = time.monotonic()
            answered = await asyncio.wait_for(self.d.still_going(ws), 60)
            waited = time.monotonic() - start
            await ws.close()
            return sent, grown, answered, waited

        sent, grown, answered, waited = run(go())
        print("\n  input taken before the hold: %.1f MiB, resident growth %.1f MiB, pong %.2f s after the "
              "program read" % (sent / MIB, grown / MIB, waited))
        self.assertLess(sent, 512 * MIB)
        self.assertLess(grown, 64 * MIB)
        self.assertTrue(answered)


class LargeMessageTest(unittest.TestCase):
    def setUp(self):
        self.d = Desktop()
        self.device = new_device(self.d.h)

    def tearDown(self):
        self.d.close()

    def test_a_padded_ping_costs_about_its_size(self):
        head, tail = '{"type":"ping","t":5,"pad":[', ']}'
        items = (64 * MIB - 64 - len(head) - len(tail)) // 2
        body = head + ",".join(["0"] * items) + tail
        # Fragments within the frame limit; the message within its own.
        parts = [body[i:i + 8 * MIB] for i in range(0, len(body), 8 * MIB)]

        async def go():
            ws, _ = await self.d.hello(self.device)
            _, peak_before = memory(self.d.h)
            await ws.send(parts)
            pong = await recv_text(ws, timeout=60)
            going = await self.d.still_going(ws)
            await ws.close()
            return pong, going, peak_before

        pong, going, peak_before = run(go())
        resident, peak = memory(self.d.h)
        print("\n  %.0f MiB ping: peak resident %.0f MiB (%.0f MiB before it), %.0f MiB after"
              % (len(body) / MIB, peak / MIB, peak_before / MIB, resident / MIB))
        self.assertEqual(pong, {"type": "pong", "t": 5})
        self.assertTrue(going)
        if not sanitized(self.d.h):
            self.assertLess(peak, 200 * MIB)


class SessionStalledInAWriteTest(unittest.TestCase):
    """A client that stops reading: every way of ending its session ends it,
    connection and all, whether the server is stuck in a write to it (a pane
    that floods) or done writing, with what the client never read left in the
    connection (a burst that filled its buffers)."""

    STALLS = {
        "stuck in a write": "tr '\\0' x < /dev/zero\n",
        "output left unread": "head -c 65536 /dev/zero | tr '\\0' x\n",
    }

    def setUp(self):
        self.d = Desktop()
        self.h = self.d.h

    def tearDown(self):
        self.d.close()

    def test_ended_while_stalled(self):
        async def go(command, end):
            device = new_device(self.h)
            pane = spawn(self.h)
            publish(self.h, "main", [pane])
            source = next_source()
            ws, _ = await self.d.hello(device, source=source, max_queue=1, receive_buffer=4096)
            await self.d.subscribe(ws, pane)
            await ws.send(input_frame(pane, command))
            await asyncio.sleep(3)  # the server's send buffer and the client's receive buffer fill
            port = self.d.port
            self.assertEqual(server_side_connections(port, source), ["ESTAB"])
            session = [s["id"] for s in self.h.ok("remote_status")["sessions"] if s["deviceId"] == device[0]]
            audit_before = len([a for a in self.h.audit() if a[0] == "disconnect"])
            start = time.monotonic()
            end(device, session[0])
            # A session stuck in a send would stay connected for good, and a
            # socket let go of with unread bytes lingers in the kernel: the
            # waits below only end a test that would hang.
            try:
                gone = await wait_for(lambda: not server_side_connections(port, source) and time.monotonic() - start,
                                      30, "the connection gone")
            except AssertionError:
                raise AssertionError("the connection is still there: %s" % server_side_connections(port, source))
            audited = await wait_for(lambda: len([a for a in self.h.audit() if a[0] == "disconnect"]) > audit_before
                                     and time.monotonic() - start, 30, "the disconnect line")
            ws.transport.abort()
            self.h.ok("close_pty", paneId=pane)
            return gone, audited

        for stall, command in self.STALLS.items():
            for name, end in {
                "disconnected": lambda device, sid: self.h.ok("remote_disconnect_session", sessionId=sid),
                "device revoked": lambda device, sid: self.h.ok("remote_revoke_device", deviceId=device[0]),
                "switched off": lambda device, sid: self.h.ok("remote_disable"),
            }.items():
                with self.subTest(stall=stall, end=name):
                    gone, audited = run(go(command, end))
                    print("\n  %s, %s: connection gone after %.2f s, audit line after %.2f s"
                          % (stall, name, gone, audited))
                if not self.h.ok("remote_status")["enabled"]:
                    self.d.enable()


class CrowdedAdmissionTest(unittest.TestCase):
    def setUp(self):
        self.d = Desktop()
        self.device = new_device(self.d.h)

    def tearDown(self):
        self.d.close()

    def test_a_few_addresses_cannot_hold_every_opening_place(self):
        crowd = [next_source() for _ in range(12)]
        held = []
        try:
            # Connections that never start their TLS handshake, as many as the
            # rate limit lets each address open, and more.
            for i in range(200):
                try:
                    held.append(tcp_connect(self.d.port, crowd[i % len(crowd)]))
                except OSError:
                    pass
            time.sleep(0.5)
            in_progress = self.d.h.ok("test_openings")

            async def phone():
                try:
                    ws, _ = await self.d.hello(self.device)
                except (OSError, asyncio.TimeoutError, websockets.WebSocketException):
                    return False
                await ws.close()
                return True

            welcomed = run(phone())
        finally:
            for s in held:
                s.close()
        print("\n  connections in progress from 12 addresses: %d" % in_progress)
        self.assertLessEqual(in_progress, 48)
        self.assertTrue(welcomed)

    def test_a_siege_of_silent_openings_from_many_addresses_keeps_no_phone_out(self):
        siege = Siege(self.d.port, [next_source() for _ in range(200)])
        siege.start()
        times = []
        try:
            deadline = time.monotonic() + 30
            while self.d.h.ok("test_openings") < 64 and time.monotonic() < deadline:
                time.sleep(0.05)
            full = self.d.h.ok("test_openings")

            async def phone():
                started = time.monotonic()
                try:
                    ws, _ = await self.d.hello(self.device)
                except (OSError, asyncio.TimeoutError, websockets.WebSocketException, AssertionError):
                    return None
                took = time.monotonic() - started
                await ws.close()
                return took

            for _ in range(10):
                times.append(run(phone()))
                time.sleep(0.3)
        finally:
            siege.stop()
        welcomed = [t for t in times if t is not None]
        print("\n  openings held by the siege: %d; siege connections made: %d; phones welcomed: %d of %d, "
              "slowest %.3f s, median %.3f s" % (full, siege.connections, len(welcomed), len(times),
                                                 max(welcomed or [0]), sorted(welcomed or [0])[len(welcomed) // 2]))
        self.assertEqual(full, 64)
        self.assertEqual(len(welcomed), 10)
        # The behaviour is admission; the bound is ten times the target of 2 s.
        self.assertLess(max(welcomed), 20)


class Siege:
    """One silent TCP connection from each address, opened again whenever the
    server drops it, on a thread of its own."""

    def __init__(self, port, sources):
        self.port, self.sources = port, sources
        self.connections = 0
        self._loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self._loop.run_forever, daemon=True)
        self._tasks = []

    async def _hold(self, source):
        while True:
            try:
                reader, writer = await asyncio.open_connection("127.0.0.1", self.port, local_addr=(source, 0))
            except OSError:
                await asyncio.sleep(0.05)
                continue
            self.connections += 1
            try:
                await reader.read()  # until the server closes or resets it
            except OSError:
                pass
            finally:
                writer.close()
            await asyncio.sleep(0.05)

    def start(self):
        self._thread.start()
        for source in self.sources:
            self._tasks.append(asyncio.run_coroutine_threadsafe(self._hold(source), self._loop))

    def stop(self):
        for t in self._tasks:
            t.cancel()
        time.sleep(0.2)
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(5)


class RefusedConnectionsTest(unittest.TestCase):
    """Peers refused at admission as fast as they can reconnect: the audit log
    tells of each address once per summary period, with a count."""

    SUMMARY_MS = 1000

    def test_refusals_are_summarised_per_address_and_every_one_is_counted(self):
        h = Harness(refusal_summary_ms=self.SUMMARY_MS)
        try:
            port = h.enable()["port"]
            sources = [next_source() for _ in range(8)]
            made = dict.fromkeys(sources, 0)
            until = time.monotonic() + 3.5
            while time.monotonic() < until:
                for source in sources:
                    try:
                        with tcp_connect(port, source):
                            made[source] += 1
                    except OSError:
                        pass
            # One more period, so the last refusals are told as well.
            time.sleep(2.5 * self.SUMMARY_MS / 1000)
            audit = [(e, d) for e, d in h.audit() if e == "rate_limited"]
            size = os.path.getsize(os.path.join(h.remote_dir, "audit.log"))
        finally:
            h.close()
        print("\n  %d connections from 8 addresses in 3.5 s: %d rate_limited lines, audit.log %d bytes"
              % (sum(made.values()), len(audit), size))
        for source in sources:
            lines = [d for _, d in audit if d.split(" ")[0] == source]
            told = sum(int(d.split(" count=")[1]) if " count=" in d else 1 for d in lines)
            # The first ten of the window are allowed; every later one is refused
            # and told. A connection this client closes before the server takes
            # it from the backlog may be gone before it is looked at: a little
            # slack for those.
            self.assertLessEqual(told, made[source] - 10, source)
            self.assertGreaterEqual(told, made[source] - 10 - 3, source)
            self.assertGreater(made[source], 50)
            # At once, then at most one line per period (3.5 s of refusals and the last period).
            self.assertLessEqual(len(lines), 1 + 6, lines)

    def test_the_log_is_rotated_at_its_bound_with_one_old_generation_both_private(self):
        h = Harness(audit_max_bytes=4096)
        try:
            for _ in range(300):
                h.ok("remote_pairing_cancel")
            log = os.path.join(h.remote_dir, "audit.log")
            old = log + ".1"
            sizes = (os.path.getsize(log), os.path.getsize(old))
            modes = (os.stat(log).st_mode & 0o777, os.stat(old).st_mode & 0o777)
            lines = len(h.audit())
            with open(old) as f:
                old_lines = f.read().splitlines()
            names = sorted(os.listdir(h.remote_dir))
        finally:
            h.close()
        self.assertLessEqual(max(sizes), 4096)
        self.assertEqual(modes, (0o600, 0o600))
        self.assertTrue(all("\tpairing_cancel\t" in line for line in old_lines))
        self.assertEqual([n for n in names if n.startswith("audit")], ["audit.log", "audit.log.1"])
        self.assertGreater(lines, 0)


if __name__ == "__main__":
    unittest.main()
