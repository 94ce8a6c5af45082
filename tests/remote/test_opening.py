"""A connection after its upgrade: the first message, refusals, and how the server closes."""
import asyncio
import json
import time
import unittest

import websockets

from harness import PATIENCE, Harness, next_source, run, ws_connect
from session_client import closed

FIRST_MESSAGE_MS = 1500


async def first_error(ws):
    """The one text the server sends before it closes, and the close."""
    text = await asyncio.wait_for(ws.recv(), PATIENCE)
    with_close = await closed(ws)
    return json.loads(text), with_close


def error(code, message):
    return {"type": "error", "code": code, "message": message}


class OpeningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.h = Harness(first_message_ms=FIRST_MESSAGE_MS)
        status = cls.h.enable()
        cls.port, cls.fingerprint = status["port"], status["fingerprint"]

    @classmethod
    def tearDownClass(cls):
        cls.h.close()

    def connect(self):
        return ws_connect(self.port, next_source(), self.fingerprint)

    def test_first_frame_must_be_text(self):
        async def go(send):
            ws = await self.connect()
            await send(ws)
            return await first_error(ws)

        for name, send in {
            "ping": lambda ws: ws.ping(b"x"),
            "binary": lambda ws: ws.send(b"\x02\x00"),
        }.items():
            with self.subTest(name):
                message, clean_close = run(go(send))
                self.assertEqual(message, error("proto_error", "expected hello or pair"))
                self.assertTrue(clean_close)

    def test_first_message_refusals(self):
        async def go(text):
            ws = await self.connect()
            await ws.send(text)
            return await first_error(ws)

        cases = {
            "not json": ("hello", error("proto_error", "unparseable message")),
            "unknown type": ('{"type":"nope"}', error("proto_error", "unparseable message")),
            "subscribe": ('{"type":"subscribe","paneId":"pane-1"}', error("unauthorized", "authenticate first")),
            "ping": ('{"type":"ping","t":5}', error("unauthorized", "authenticate first")),
        }
        for name, (text, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(run(go(text)), (expected, True))

    def test_silence_is_closed_at_the_first_message_deadline_without_error(self):
        async def go():
            ws = await self.connect()
            start = time.monotonic()
            clean = await closed(ws, timeout=FIRST_MESSAGE_MS / 1000 * 10)
            return clean, time.monotonic() - start

        clean, waited = run(go())
        self.assertTrue(clean)
        self.assertGreater(waited, FIRST_MESSAGE_MS / 1000 * 0.5)
        # The deadline is the limit the program keeps: ten times its length at most.
        self.assertLess(waited, FIRST_MESSAGE_MS / 1000 * 10)

    def test_oversized_first_message_is_closed_without_error(self):
        async def go(size):
            ws = await self.connect()
            try:
                await ws.send('{"type":"ping","t":1,"pad":"' + "x" * size + '"}')
            except websockets.ConnectionClosed:
                pass
            try:
                return await asyncio.wait_for(ws.recv(), 10)
            except websockets.ConnectionClosed:
                return None

        self.assertIsNone(run(go(70 * 1024)))
        # Just under the cap it is read, and refused for what it says.
        self.assertEqual(json.loads(run(go(60 * 1024))), error("unauthorized", "authenticate first"))

    def test_client_close_first_is_answered(self):
        async def go():
            ws = await self.connect()
            await ws.close(1000, "bye")
            return ws.close_code, ws.close_rcvd

        code, rcvd = run(go())
        self.assertEqual(code, 1000)
        self.assertEqual(rcvd.code, 1000)

    def test_fragmented_first_message_is_assembled(self):
        async def go():
            ws = await self.connect()
            await ws.send(iter(['{"type":"subscr', 'ibe","paneId":"pane-1"}']))
            return await first_error(ws)

        self.assertEqual(run(go()), (error("unauthorized", "authenticate first"), True))


class OldServerTest(unittest.TestCase):
    """A connection belongs to the switch-on that accepted it."""

    def setUp(self):
        self.h = Harness(first_message_ms=20000)

    def tearDown(self):
        self.h.close()

    def test_connection_of_a_switched_off_server_finds_it_off(self):
        async def go(between):
            status = self.h.enable()
            ws = await ws_connect(status["port"], next_source(), status["fingerprint"])
            between()
            await ws.send('{"type":"hello","proto":1,"deviceId":"dev-0000000000000000","token":"x"}')
            return await first_error(ws)

        switches = {
            "off": lambda: self.h.ok("remote_disable"),
            "off and on": lambda: (self.h.ok("remote_disable"), self.h.enable()),
            "on again": lambda: self.h.enable(),
        }
        for name, between in switches.items():
            with self.subTest(name):
                self.assertEqual(run(go(between)), (error("server_disabled", "remote control is off"), True))


if __name__ == "__main__":
    unittest.main()
