"""Opening a session: "hello" with a paired device, or "pair" with the code and the desktop's approval."""
import asyncio
import json
import random
import time
import unittest

import websockets

from harness import next_source, run
from session_client import (Desktop, closed, error, new_device, publish, recv, recv_text, spawn, wait_event,
                            wait_for)

# The desktop's time to answer a pairing, shortened for the test of the time-out
# itself. The other pairing tests run with a long one: far beyond what any answer
# takes however busy the machine, so only a wait for the time-out takes half of it.
APPROVAL_MS = 3000
LONG_APPROVAL_MS = 30000
AT_ONCE = LONG_APPROVAL_MS / 1000 / 2


def pair_message(code, name="Phone", platform="android", proto=1):
    return json.dumps({"type": "pair", "proto": proto, "code": code, "deviceName": name, "platform": platform})


def hello_message(device_id, token, proto=1):
    return json.dumps({"type": "hello", "proto": proto, "deviceId": device_id, "token": token})


async def refusal(ws):
    """The one message before the server's close, and whether the close came without payload."""
    message = await recv(ws, timeout=60)
    return message, await closed(ws)


class HelloTest(unittest.TestCase):
    def setUp(self):
        self.d = Desktop()
        self.h = self.d.h

    def tearDown(self):
        self.d.close()

    def last_seen(self, device_id):
        return next(d["lastSeen"] for d in self.h.ok("remote_devices") if d["id"] == device_id)

    def test_wrong_protocol_leaves_last_seen(self):
        device = new_device(self.h)
        before = self.last_seen(device[0])
        time.sleep(1.1)  # lastSeen counts whole seconds

        async def hello(proto):
            ws = await self.d.connect()
            await ws.send(hello_message(*device, proto=proto))
            if proto != 1:
                return await refusal(ws)
            await ws.close()

        self.assertEqual(run(hello(2)), (error("proto_mismatch", "unsupported protocol"), True))
        self.assertEqual(self.last_seen(device[0]), before)
        run(hello(1))
        self.assertGreater(self.last_seen(device[0]), before)

    def test_unknown_device_or_wrong_token_gets_only_a_close(self):
        device = new_device(self.h)

        async def go(device_id, token):
            ws = await self.d.connect()
            await ws.send(hello_message(device_id, token))
            return await closed(ws)

        for name, (device_id, token) in {
            "unknown device": ("dev-0123456789abcdef", device[1]),
            "wrong token": (device[0], device[1][:-1] + ("A" if device[1][-1] != "A" else "B")),
        }.items():
            with self.subTest(name):
                self.assertTrue(run(go(device_id, token)))
        self.assertEqual(self.h.ok("remote_status")["sessions"], [])

    def test_subscribe_first_while_off(self):
        async def go():
            ws = await self.d.connect()
            self.h.ok("remote_disable")
            await ws.send(json.dumps({"type": "subscribe", "paneId": "pane-1"}))
            return await refusal(ws)

        self.assertEqual(run(go()), (error("server_disabled", "remote control is off"), True))

    def test_welcome_then_panes_and_the_session_is_listed(self):
        device = new_device(self.h, name="Tablet")
        pane = spawn(self.h)
        publish(self.h, "main", [pane])

        async def go():
            source = next_source()
            ws, panes = await self.d.hello(device, source)
            sessions = self.h.ok("remote_status")["sessions"]
            await ws.close()
            return panes, sessions, source

        panes, sessions, source = run(go())
        self.assertEqual([(p["id"], p["window"]) for p in panes], [(pane, "main")])
        self.assertEqual([(s["deviceId"], s["deviceName"], s["address"]) for s in sessions],
                         [(device[0], "Tablet", source)])
        run(wait_for(lambda: self.h.ok("remote_status")["sessions"] == [], 5, "the session ended"))

    def test_disable_racing_with_the_opening_leaves_no_live_session(self):
        device = new_device(self.h)

        async def round_(delay):
            async def opening():
                # Refused at any step, or closed after its welcome: either way no session is left.
                try:
                    ws = await self.d.connect()
                    await ws.send(hello_message(*device))
                    while True:
                        await asyncio.wait_for(ws.recv(), 10)
                except asyncio.TimeoutError:
                    return False  # still open long after the switch-off
                except (OSError, websockets.WebSocketException):
                    return True

            async def disable():
                await asyncio.sleep(delay)
                await asyncio.get_running_loop().run_in_executor(None, self.h.ok, "remote_disable")

            results = await asyncio.gather(*[opening() for _ in range(3)], disable())
            return results[:3]

        for i in range(8):
            self.d.enable()
            with self.subTest(round=i):
                self.assertEqual(run(round_(random.uniform(0, 0.03))), [True] * 3)
                self.assertEqual(self.h.ok("remote_status")["sessions"], [])


class PairingTest(unittest.TestCase):
    def setUp(self):
        self.use_desktop(LONG_APPROVAL_MS)

    def use_desktop(self, approval_ms):
        if getattr(self, "d", None):
            self.d.close()
        self.d = Desktop(approval_ms=approval_ms)
        self.h = self.d.h

    def tearDown(self):
        self.d.close()

    def code(self):
        return self.h.ok("remote_pairing_start")["pairing"]["code"]

    async def pair(self, code, **kw):
        ws = await self.d.connect(kw.pop("source", None))
        await ws.send(pair_message(code, **kw))
        return ws

    def test_approved_pairing(self):
        pane = spawn(self.h)
        publish(self.h, "main", [pane])
        publish(self.h, "qm-win-2", [], focused_at=5.0)
        code = self.code()
        self.h.clear_events()
        source = next_source()

        async def go():
            ws = await self.pair(code, name="Pixel\u202e 8\x07", platform="and\u2066roid\n", source=source)
            request = await wait_event(self.h, "remote-pairing-request")
            # Asked before the answer; handled once the session runs.
            await ws.send(json.dumps({"type": "subscribe", "paneId": pane}))
            await asyncio.sleep(0.2)
            self.h.ok("remote_pairing_respond", requestId=request["requestId"], approve=True)
            messages = [await recv(ws) for _ in range(3)]
            await self.d.snapshots.answer(pane)
            messages.append(await recv_text(ws))
            await ws.close()
            return request, messages

        request, (paired, welcome, panes, snapshot) = run(go())
        target = self.h.events("remote-pairing-request")[0]["target"]
        self.assertEqual(target, "qm-win-2")  # the most recently focused window, empty as it is
        self.assertEqual((request["deviceName"], request["platform"], request["address"]),
                         ("Pixel 8", "android", source))
        self.assertEqual(paired["type"], "paired")
        self.assertRegex(paired["deviceId"], r"^dev-[0-9a-f]{16}$")
        self.assertRegex(paired["token"], r"^[A-Za-z0-9_-]{43}$")
        self.assertEqual(welcome, {"type": "welcome", "proto": 1, "serverVersion": "0.2.0",
                                   "hostName": welcome["hostName"], "features": ["resize"]})
        self.assertEqual([p["id"] for p in panes["panes"]], [pane])
        self.assertEqual(snapshot, {"type": "snapshot", "paneId": pane, "serialized": "SCREEN", "cols": 80,
                                    "rows": 24})

        statuses = [e["payload"] for e in self.h.events("remote-status-changed")]
        with_device = next(i for i, s in enumerate(statuses) if any(d["id"] == paired["deviceId"]
                                                                    for d in s["devices"]))
        with_session = next(i for i, s in enumerate(statuses) if s["sessions"])
        self.assertLess(with_device, with_session)
        self.assertEqual(statuses[with_device]["devices"][0]["name"], "Pixel 8")
        # The new device comes back with its token; the code is spent.
        async def again():
            ws, _ = await self.d.hello((paired["deviceId"], paired["token"]))
            await ws.close()

        run(again())
        self.assertIsNone(self.h.ok("remote_status")["pairing"])

    def test_code_refusals(self):
        code = self.code()
        wrong = "".join("A" if c != "A" else "B" for c in code)

        async def attempt(c, proto=1):
            return await refusal(await self.pair(c, proto=proto))

        # A wrong protocol is refused before the code is looked at: no attempt is used.
        self.assertEqual(run(attempt(code, proto=0)), (error("proto_mismatch", "unsupported protocol"), True))
        for i in range(4):
            self.assertEqual(run(attempt(wrong)), (error("pairing_rejected", "wrong pairing code"), True), i)
        self.assertEqual(run(attempt(wrong)), (error("rate_limited", "too many attempts"), True))
        self.assertEqual(run(attempt(code)), (error("pairing_expired", "no pairing code is active"), True))

    def test_no_window_refuses_at_once_and_uses_the_code(self):
        code = self.code()

        async def attempt():
            start = time.monotonic()
            result = await refusal(await self.pair(code))
            return result, time.monotonic() - start

        result, took = run(attempt())
        self.assertEqual(result, (error("pairing_rejected", "the desktop refused"), True))
        self.assertLess(took, AT_ONCE)
        self.assertEqual(run(attempt())[0], (error("pairing_expired", "no pairing code is active"), True))
        self.assertEqual(self.h.ok("remote_devices"), [])

    def test_the_approval_wait_ends(self):
        """Every way the answer can stop coming ends the wait as a refusal and withdraws the request."""
        cases = {
            "desktop says no": lambda req: self.h.ok("remote_pairing_respond", requestId=req["requestId"],
                                                     approve=False),
            "remote control switched off": lambda req: self.h.ok("remote_disable"),
            "window destroyed": lambda req: self.h.ok("test_destroy_window", label="main"),
            "no answer in time": lambda req: None,
        }
        for name, end in cases.items():
            with self.subTest(name):
                timing_out = name == "no answer in time"
                if timing_out:
                    self.use_desktop(APPROVAL_MS)
                self.d.enable()
                publish(self.h, "main", [])
                code = self.code()
                before = len(self.h.events("remote-pairing-request"))

                async def go():
                    ws = await self.pair(code)
                    request = await wait_event(self.h, "remote-pairing-request", after=before)
                    start = time.monotonic()
                    end(request)
                    result = await refusal(ws)
                    return result, time.monotonic() - start

                result, took = run(go())
                self.assertEqual(result, (error("pairing_rejected", "the desktop refused"), True))
                # The time-out is the limit the program keeps: ten times its length at most.
                self.assertLess(took, APPROVAL_MS / 1000 * 10 if timing_out else AT_ONCE)
                self.assertEqual(self.h.ok("test_pending_pairings"), 0)
                self.assertEqual(self.h.ok("remote_devices"), [])

    def test_client_closing_during_the_wait_withdraws_the_request(self):
        publish(self.h, "main", [])
        code = self.code()

        async def go():
            ws = await self.pair(code)
            await wait_event(self.h, "remote-pairing-request")
            # Pings are answered while the desktop is asked, and do not end the wait.
            await asyncio.wait_for(await ws.ping(b"p"), 5)
            pending_after_ping = self.h.ok("test_pending_pairings")
            await ws.close()
            await wait_for(lambda: self.h.ok("test_pending_pairings") == 0, 5, "the request withdrawn")
            return pending_after_ping

        start = time.monotonic()
        self.assertEqual(run(go()), 1)
        self.assertLess(time.monotonic() - start, AT_ONCE)
        self.assertEqual(self.h.ok("remote_devices"), [])


if __name__ == "__main__":
    unittest.main()
