"""An authenticated session: messages, input, resizing, roster changes, subscriptions and their output."""
import asyncio
import itertools
import json
import os
import shutil
import tempfile
import time
import unittest

from harness import PATIENCE, run
from session_client import (Desktop, closed, error, input_frame, new_device, output_frame, output_until, publish,
                            recv, recv_text, spawn, wait_event, wait_for)

IDLE_MS = 1500
_windows = itertools.count(1)


async def read_file(path, timeout=PATIENCE):
    """The file's content once a shell has written it whole (a line ending in a newline)."""
    def ready():
        try:
            with open(path) as f:
                text = f.read()
        except FileNotFoundError:
            return None
        return text if text.endswith("\n") else None
    return (await wait_for(ready, timeout, path)).strip()


class SessionTest(unittest.TestCase):
    """One desktop for the class; each test's panes and windows go when it ends.
    The tests answer snapshot requests in their own time, so the desktop waits
    for an answer as long as the tests wait for anything."""

    @classmethod
    def setUpClass(cls):
        cls.d = Desktop(snapshot_ms=PATIENCE * 1000)
        cls.h = cls.d.h
        cls.device = new_device(cls.h)

    @classmethod
    def tearDownClass(cls):
        cls.d.close()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qm-session-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def panes(self, n):
        ids = [spawn(self.h) for _ in range(n)]
        for p in ids:
            self.addCleanup(self.h.call, "close_pty", paneId=p)
        return ids

    def window(self, panes):
        label = "qm-win-%d" % next(_windows)
        publish(self.h, label, panes)
        self.addCleanup(self.h.ok, "test_destroy_window", label=label)
        return label

    def test_protocol_breaks_end_the_session(self):
        (pane,) = self.panes(1)
        cases = {
            "binary frame too short": (b"\x01", error("proto_error", "malformed binary frame")),
            "output frame from the client": (output_frame(pane, b"x"), error("proto_error", "unexpected opcode")),
            "a second hello": (json.dumps({"type": "hello", "proto": 1, "deviceId": self.device[0],
                                           "token": self.device[1]}),
                               error("proto_error", "already authenticated")),
            "pair": (json.dumps({"type": "pair", "proto": 1, "code": "ABCD2345", "deviceName": "x",
                                 "platform": "y"}), error("proto_error", "already authenticated")),
            "unreadable text": ('{"type":"subscribe"}', error("proto_error", "unparseable message")),
        }

        async def go(frame):
            ws, _ = await self.d.hello(self.device)
            await ws.send(frame)
            return await recv_text(ws), await closed(ws)

        for name, (frame, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(run(go(frame)), (expected, True))

    def test_refusals_that_the_session_survives(self):
        cases = {
            "input to an unknown pane": (input_frame("pane-999999", "x"),
                                         error("unknown_pane", "cannot write to that pane")),
            "subscribe to an unknown pane": ({"type": "subscribe", "paneId": "pane-999999"},
                                             error("unknown_pane", "no such pane")),
            "snapshot of a pane not subscribed": ({"type": "requestSnapshot", "paneId": "pane-999999"},
                                                  error("unknown_pane", "not subscribed")),
            "close a pane no window lists": ({"type": "closePane", "paneId": "pane-999999"},
                                             error("unknown_pane", "cannot close that pane")),
            "resize an unknown pane": ({"type": "resize", "paneId": "pane-999999", "cols": 80, "rows": 24},
                                       error("unknown_pane", "cannot resize that pane")),
            "create a pane with no window": ({"type": "createPane"}, error("no_window", "could not create a pane")),
            "unsubscribe a pane not subscribed": ({"type": "unsubscribe", "paneId": "pane-999999"}, None),
        }

        async def go(message, expected):
            ws, _ = await self.d.hello(self.device)
            await ws.send(message if isinstance(message, bytes) else json.dumps(message))
            got = await recv_text(ws) if expected else None
            going = await self.d.still_going(ws)
            await ws.close()
            return got, going

        for name, (message, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(run(go(message, expected)), (expected, True))

    def test_subscribe_gives_the_snapshot_first_then_live_output(self):
        (pane,) = self.panes(1)
        self.window([pane])
        done = os.path.join(self.tmp, "done")

        async def go():
            ws, _ = await self.d.hello(self.device)
            await ws.send(json.dumps({"type": "subscribe", "paneId": pane}))
            # Output while the snapshot is awaited is held back and then dropped.
            await ws.send(input_frame(pane, "echo before-$((2+3)); echo >%s\n" % done))
            await read_file(done)
            await asyncio.sleep(0.3)
            await self.d.snapshots.answer(pane, serialized="\x1b[1mSCREEN\r\n", cols=100, rows=30)
            first = await recv(ws)
            await ws.send(input_frame(pane, "echo after-$((3+4))\n"))
            data, texts = await output_until(ws, pane, b"after-7")
            await ws.close()
            return first, data, texts

        first, data, texts = run(go())
        self.assertEqual(first, {"type": "snapshot", "paneId": pane, "serialized": "\x1b[1mSCREEN\r\n", "cols": 100,
                                 "rows": 30})
        self.assertNotIn(b"before-5", data)
        self.assertIn(b"echo after-$((3+4))", data)  # the shell's echo of the typed line
        self.assertEqual(texts, [])

    def test_snapshot_request_renews_the_snapshot(self):
        (pane,) = self.panes(1)
        self.window([pane])

        async def go():
            ws, _ = await self.d.hello(self.device)
            first = await self.d.subscribe(ws, pane, serialized="one")
            await ws.send(json.dumps({"type": "requestSnapshot", "paneId": pane}))
            await self.d.snapshots.answer(pane, serialized="two")
            second = await recv_text(ws)
            await ws.close()
            return first["serialized"], second["serialized"]

        self.assertEqual(run(go()), ("one", "two"))

    def test_input_and_resize_of_a_pane_not_subscribed(self):
        (pane,) = self.panes(1)
        self.window([pane])
        size = os.path.join(self.tmp, "size")

        async def go():
            ws, _ = await self.d.hello(self.device)
            await self.d.subscribe(ws, pane)
            await ws.send(json.dumps({"type": "unsubscribe", "paneId": pane}))
            await ws.send(json.dumps({"type": "resize", "paneId": pane, "cols": 0, "rows": 0}))
            await ws.send(input_frame(pane, "stty size >%s\n" % size))
            text = await read_file(size)
            await asyncio.sleep(0.2)
            await ws.send(json.dumps({"type": "ping", "t": -5}))
            messages = [await recv(ws)]
            while messages[-1] != {"type": "pong", "t": -5}:
                messages.append(await recv(ws))
            await ws.close()
            return text, messages

        text, messages = run(go())
        self.assertEqual(text, "1 1")
        # The shell's first prompt may come out while the pane is still subscribed;
        # the echo of the line typed after the unsubscribe must not.
        echoed = [m for m in messages if isinstance(m, tuple) and b"stty" in m[2]]
        self.assertEqual(echoed, [])  # no output of the pane once unsubscribed

    def test_windows_follow_a_phones_resize_and_take_the_pane_back_when_its_session_ends(self):
        pane, untouched = self.panes(2)
        self.window([pane, untouched])
        resized_before = len(self.h.events("remote-pane-resized"))
        released_before = len(self.h.events("remote-pane-released"))

        async def go():
            ws, _ = await self.d.hello(self.device)
            await ws.send(json.dumps({"type": "resize", "paneId": "pane-999999", "cols": 50, "rows": 10}))
            refused = await recv_text(ws)
            await ws.send(json.dumps({"type": "resize", "paneId": pane, "cols": 0, "rows": 7}))
            await ws.send(json.dumps({"type": "resize", "paneId": pane, "cols": 61, "rows": 17}))
            await wait_event(self.h, "remote-pane-resized", lambda p: p["cols"] == 61, after=resized_before)
            released_while_on = self.h.events("remote-pane-released")[released_before:]
            await ws.close()
            released = await wait_event(self.h, "remote-pane-released", after=released_before)
            await asyncio.sleep(0.5)  # any other release would have come with it
            return refused, released_while_on, released

        refused, released_while_on, released = run(go())
        self.assertEqual(refused, error("unknown_pane", "cannot resize that pane"))
        # Every window is told; the one holding the pane follows.
        self.assertEqual([(e["target"], e["payload"]) for e in self.h.events("remote-pane-resized")[resized_before:]],
                         [("", {"paneId": pane, "cols": 1, "rows": 7}), ("", {"paneId": pane, "cols": 61, "rows": 17})])
        self.assertEqual(released_while_on, [])
        self.assertEqual(released, {"paneId": pane})
        self.assertEqual([e["payload"] for e in self.h.events("remote-pane-released")[released_before:]],
                         [{"paneId": pane}])

    def test_resize_while_remote_resizing_is_off(self):
        (pane,) = self.panes(1)
        self.d.enable(allow_resize=False)
        self.addCleanup(self.d.enable)

        async def go():
            ws = await self.d.connect()
            await ws.send(json.dumps({"type": "hello", "proto": 1, "deviceId": self.device[0],
                                      "token": self.device[1]}))
            welcome = await recv(ws)
            await recv(ws)
            await ws.send(json.dumps({"type": "resize", "paneId": pane, "cols": 50, "rows": 10}))
            refused = await recv_text(ws)
            going = await self.d.still_going(ws)
            await ws.close()
            return welcome["features"], refused, going

        self.assertEqual(run(go()), ([], error("not_permitted", "remote resize is disabled"), True))

    def test_vanished_panes_and_their_reasons(self):
        exiting, sibling, last, other = self.panes(4)
        label = self.window([exiting, sibling, last])
        other_label = self.window([other])

        async def change(ws, do):
            do()
            messages = []
            while not messages or messages[-1]["type"] != "panes":
                messages.append(await recv_text(ws))
            return [(m["paneId"], m["reason"]) for m in messages[:-1]], [p["id"] for p in messages[-1]["panes"]]

        async def go():
            ws, listed = await self.d.hello(self.device)
            assert {exiting, sibling, last, other} <= {q["id"] for q in listed}, listed
            await self.d.subscribe(ws, sibling)
            before = len(self.h.events("pty-exit"))
            await ws.send(input_frame(exiting, "exit\n"))
            await wait_event(self.h, "pty-exit", lambda p: p == exiting, after=before)
            await asyncio.sleep(0.3)  # the page drops the pane from its roster a little later
            results = [
                await change(ws, lambda: publish(self.h, label, [sibling, last])),
                await change(ws, lambda: publish(self.h, label, [last])),
                await change(ws, lambda: publish(self.h, label, [])),
                await change(ws, lambda: self.h.ok("test_destroy_window", label=other_label)),
            ]
            going = await self.d.still_going(ws)
            await ws.close()
            return results, going

        results, going = run(go())
        self.assertEqual([closed_ for closed_, _ in results], [
            [(exiting, "exit")],
            [(sibling, "closed")],
            [(last, "window_closed")],  # the window is still open but lists no pane
            [(other, "window_closed")],
        ])
        self.assertNotIn(exiting, results[0][1])
        self.assertEqual([p for p in results[3][1] if p in (exiting, sibling, last, other)], [])
        self.assertTrue(going)

    def test_roster_changes_between_iterations_are_one_change(self):
        a, b, busy = self.panes(3)
        label = self.window([a, b])
        self.window([busy])

        async def go():
            # A client that reads one message at a time and stops reading while a
            # subscribed pane floods: the session waits on a write while the
            # roster changes twice.
            ws, _ = await self.d.hello(self.device, max_queue=1, receive_buffer=4096)
            await self.d.subscribe(ws, busy)
            # The flood runs until the Ctrl+C that follows the two changes, so the
            # session has output to write, and stays stalled, until the client reads.
            await ws.send(input_frame(busy, "tr '\\0' x < /dev/zero\n"))
            await asyncio.sleep(3)
            publish(self.h, label, [b])
            publish(self.h, label, [])
            await ws.send(input_frame(busy, "\x03"))
            texts = [await recv_text(ws, timeout=60)]
            while texts[-1]["type"] != "panes":
                texts.append(await recv_text(ws, timeout=60))
            try:
                while True:
                    texts.append(await recv_text(ws, timeout=1))
            except asyncio.TimeoutError:
                pass
            await ws.close()
            return [m for m in texts if m["type"] != "resync"]

        messages = run(go())
        self.assertEqual([m["type"] for m in messages], ["paneClosed", "paneClosed", "panes"], messages)
        self.assertEqual(sorted((m["paneId"], m["reason"]) for m in messages[:-1]),
                         sorted([(a, "window_closed"), (b, "window_closed")]))
        self.assertEqual(messages[-1]["type"], "panes")
        self.assertEqual([p["id"] for p in messages[-1]["panes"]], [busy])

    def test_ninth_subscription_is_refused(self):
        panes = self.panes(9)
        self.window(panes)

        async def go():
            ws, _ = await self.d.hello(self.device)
            for p in panes[:8]:
                assert (await self.d.subscribe(ws, p))["type"] == "snapshot"
            await ws.send(json.dumps({"type": "subscribe", "paneId": panes[8]}))
            refused = await recv_text(ws)
            # One of the eight again only renews its snapshot.
            again = await self.d.subscribe(ws, panes[0], serialized="again")
            await ws.close()
            return refused, again

        refused, again = run(go())
        self.assertEqual(refused, error("not_permitted", "too many subscriptions"))
        self.assertEqual((again["paneId"], again["serialized"]), (panes[0], "again"))

    def test_slow_client_gets_resync_then_output_goes_on(self):
        (pane,) = self.panes(1)
        self.window([pane])

        async def go():
            # A client that reads one message at a time, so its server must wait for it.
            ws, _ = await self.d.hello(self.device, max_queue=1, receive_buffer=4096)
            await self.d.subscribe(ws, pane)
            await ws.send(input_frame(pane, "head -c 40000000 /dev/zero | tr '\\0' x; echo END-$((1+1))\n"))
            await asyncio.sleep(3)
            seen = []
            while True:
                m = await recv(ws)
                if isinstance(m, dict):
                    seen.append(m)
                    if m["type"] == "resync":
                        break
            # The marker can be among output dropped by a later resync: the
            # flood goes on while this client reads slowly. Printed again once
            # the flood is over, it comes through.
            data, texts = b"", []
            for _ in range(6):
                try:
                    more, more_texts = await output_until(ws, pane, b"END-2", timeout=10)
                    data, texts = data + more, texts + more_texts
                    break
                except asyncio.TimeoutError:
                    await ws.send(input_frame(pane, "echo END-$((1+1))\n"))
            await ws.close()
            return seen, data, texts

        seen, data, texts = run(go())
        self.assertEqual(seen, [{"type": "resync", "paneId": pane}])
        self.assertIn(b"END-2", data)
        self.assertTrue(all(t == {"type": "resync", "paneId": pane} for t in texts), texts)

    def test_desktop_ends_the_session(self):
        async def go(end):
            device = new_device(self.h)
            ws, _ = await self.d.hello(device)
            session = await wait_for(lambda: [s["id"] for s in self.h.ok("remote_status")["sessions"]
                                              if s["deviceId"] == device[0]], 5, "the session listed")
            end(device, session[0])
            return await closed(ws)

        for name, end in {
            "disconnected": lambda device, sid: self.h.ok("remote_disconnect_session", sessionId=sid),
            "device revoked": lambda device, sid: self.h.ok("remote_revoke_device", deviceId=device[0]),
        }.items():
            with self.subTest(name):
                self.assertTrue(run(go(end)))


class SnapshotTimeoutTest(unittest.TestCase):
    """A desktop that waits for a page's snapshot as long as it does by default."""

    def setUp(self):
        self.d = Desktop()
        self.h = self.d.h
        self.device = new_device(self.h)

    def tearDown(self):
        self.d.close()

    def test_snapshot_that_times_out_is_empty_and_output_follows(self):
        pane = spawn(self.h)
        publish(self.h, "main", [pane])

        async def go():
            ws, _ = await self.d.hello(self.device)
            await ws.send(json.dumps({"type": "subscribe", "paneId": pane}))
            snapshot = await recv(ws)  # nobody answers the request
            await ws.send(input_frame(pane, "echo late-$((4+4))\n"))
            data, _ = await output_until(ws, pane, b"late-8")
            await ws.close()
            return snapshot

        self.assertEqual(run(go()), {"type": "snapshot", "paneId": pane, "serialized": "", "cols": 0, "rows": 0})


class IdleTest(unittest.TestCase):
    def setUp(self):
        self.d = Desktop(idle_ms=IDLE_MS)
        self.device = new_device(self.d.h)

    def tearDown(self):
        self.d.close()

    def test_a_client_that_only_pings_stays_and_a_silent_one_is_ended(self):
        async def pinging():
            ws, _ = await self.d.hello(self.device)
            for _ in range(int(IDLE_MS / 1000 * 2.5 / 0.3)):
                await ws.ping()
                await asyncio.sleep(0.3)
            going = await self.d.still_going(ws)
            await ws.close()
            return going

        async def silent():
            ws, _ = await self.d.hello(self.device)
            start = time.monotonic()
            clean = await closed(ws, timeout=IDLE_MS / 1000 + 10)
            return clean, time.monotonic() - start

        async def both():
            return await asyncio.gather(pinging(), silent())

        going, (clean, waited) = run(both())
        self.assertTrue(going)
        self.assertTrue(clean)
        self.assertGreater(waited, IDLE_MS / 1000 * 0.8)


if __name__ == "__main__":
    unittest.main()
