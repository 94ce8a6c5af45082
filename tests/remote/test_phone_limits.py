"""A paired phone that asks too much, stops reading or meets a huge title: the desktop stays usable and the phone is told the truth."""
import asyncio
import json
import socket
import threading
import time
import unittest

from harness import client_context, client_frame, next_source, run, upgrade_request
from session_client import Desktop, input_frame, new_device, pane_entry, publish, recv, recv_text, spawn, wait_for


class PagePlayer:
    """Plays the page of window "main": on each "create_pane" it makes a pane,
    publishes its roster and answers the request with the pane's id."""

    def __init__(self, h, first_pane, delay=0.0):
        self.h, self.delay = h, delay
        self.panes = [first_pane]
        self.answered = 0
        self._seen = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            actions = self.h.events("remote-action")
            for e in actions[self._seen:]:
                p = e["payload"]
                if p["action"] != "create_pane":
                    continue
                time.sleep(self.delay)
                pane = spawn(self.h)
                self.panes.append(pane)
                publish(self.h, "main", self.panes)
                self.h.ok("remote_pane_created", window="main", requestId=p["requestId"], paneId=pane)
                self.answered += 1
            self._seen = len(actions)
            time.sleep(0.01)

    def stop(self):
        self._stop.set()
        self._thread.join(5)
        for p in self.panes:
            self.h.call("close_pty", paneId=p)


class CreatePaneTest(unittest.TestCase):
    def setUp(self):
        self.d = Desktop()
        self.device = new_device(self.d.h)

    def tearDown(self):
        self.d.close()

    def flood(self, page, n=200):
        """Sends n "createPane" at once; gives the errors received and the panes of the last list."""
        async def go():
            ws, _ = await self.d.hello(self.device)
            for _ in range(n):
                await ws.send(json.dumps({"type": "createPane"}))
            errors, listed = [], None
            quiet_until = time.monotonic() + 3
            while time.monotonic() < quiet_until:
                try:
                    m = await recv(ws, max(0.01, quiet_until - time.monotonic()))
                except asyncio.TimeoutError:
                    break
                if not isinstance(m, dict):
                    continue
                if m["type"] == "error":
                    errors.append((m["code"], m["message"]))
                elif m["type"] == "panes":
                    listed = [p["id"] for p in m["panes"]]
                quiet_until = max(quiet_until, time.monotonic() + 1.5)
            going = await self.d.still_going(ws)
            await ws.close()
            return errors, listed, going

        return run(go())

    def test_two_hundred_requests_make_a_bounded_number_of_panes_and_each_is_answered_truly(self):
        first = spawn(self.d.h)
        publish(self.d.h, "main", [first])
        page = PagePlayer(self.d.h, first)
        try:
            errors, listed, going = self.flood(page)
        finally:
            page.stop()
        made = len(page.panes) - 1
        refused = [e for e in errors if e[0] == "not_permitted"]
        print("\n  200 createPane: panes made %d, asked of the page %d, refused %d, other errors %r"
              % (made, page.answered, len(refused), [e for e in errors if e[0] != "not_permitted"]))
        self.assertTrue(going)
        self.assertGreaterEqual(made, 1)
        self.assertLessEqual(made, 20)
        # Every request has exactly one outcome: a pane made, or a refusal saying why.
        self.assertEqual(made + len(refused), 200)
        self.assertEqual(len(errors), len(refused))
        self.assertTrue(set(refused) <= {("not_permitted", "too many panes are being created"),
                                         ("not_permitted", "too many panes created this minute")})
        self.assertEqual(set(listed), set(page.panes))

    def test_a_slow_page_is_not_reported_as_a_failure_and_a_pane_for_another_request_is_not_taken(self):
        first = spawn(self.d.h)
        publish(self.d.h, "main", [first])
        # A page that takes 2 s per pane, well within the 5 s a request waits.
        page = PagePlayer(self.d.h, first, delay=2.0)
        try:
            async def go():
                ws, _ = await self.d.hello(self.device)
                await ws.send(json.dumps({"type": "createPane"}))
                await asyncio.sleep(0.5)
                # The user splits a pane of their own meanwhile.
                mine = spawn(self.d.h)
                publish(self.d.h, "main", [first, mine])
                texts = []
                deadline = time.monotonic() + 6
                while time.monotonic() < deadline:
                    try:
                        m = await recv_text(ws, max(0.01, deadline - time.monotonic()))
                    except asyncio.TimeoutError:
                        break
                    texts.append(m)
                await ws.close()
                return mine, texts

            mine, texts = run(go())
        finally:
            page.stop()
        self.assertEqual(len(page.panes), 2)
        self.assertNotIn("error", [m["type"] for m in texts])
        self.d.h.call("close_pty", paneId=mine)


class ClosePaneTest(unittest.TestCase):
    def test_the_last_pane_of_a_window_is_not_closed_from_a_phone(self):
        d = Desktop()
        try:
            device = new_device(d.h)
            a, b = spawn(d.h), spawn(d.h)
            publish(d.h, "main", [a, b])
            publish(d.h, "qm-win-2", [])

            async def go():
                ws, _ = await d.hello(device)
                await ws.send(json.dumps({"type": "closePane", "paneId": b}))
                asked = await wait_for(lambda: d.h.events("remote-action"), 10, "the close request")
                publish(d.h, "main", [a])  # the page closed it and republished
                while (await recv_text(ws))["type"] != "panes":  # "paneClosed", then the new list
                    pass
                await ws.send(json.dumps({"type": "closePane", "paneId": a}))
                refused = await recv_text(ws)
                going = await d.still_going(ws)
                await ws.close()
                return asked, refused, going

            asked, refused, going = run(go())
            self.assertEqual([e["payload"]["paneId"] for e in asked], [b])
            self.assertEqual(refused, {"type": "error", "code": "not_permitted",
                                       "message": "cannot close the last pane of a window"})
            self.assertTrue(going)
            self.assertEqual(len(d.h.events("remote-action")), 1)
            for p in (a, b):
                d.h.call("close_pty", paneId=p)
        finally:
            d.close()


class StalledReaderTest(unittest.TestCase):
    def test_a_subscribed_phone_that_stops_reading_is_ended_after_the_idle_limit(self):
        d = Desktop(idle_ms=2000, snapshot_ms=500)
        try:
            device = new_device(d.h)
            pane = spawn(d.h)
            publish(d.h, "main", [pane])
            raw = socket.socket()
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            source = next_source()
            raw.bind((source, 0))
            raw.connect(("127.0.0.1", d.port))
            s = client_context().wrap_socket(raw, server_hostname="127.0.0.1")
            s.sendall(upgrade_request("/remote"))
            head = b""
            while b"\r\n\r\n" not in head:
                head += s.recv(1)
            self.assertIn(b" 101 ", head)
            hello = {"type": "hello", "proto": 1, "deviceId": device[0], "token": device[1]}
            s.sendall(client_frame(1, json.dumps(hello).encode()))
            s.sendall(client_frame(1, json.dumps({"type": "subscribe", "paneId": pane}).encode()))
            s.sendall(client_frame(2, input_frame(pane, "stty -echo; while :; do echo flood-flood-flood; done\n")))
            # From here on nothing is read: the server's writes fill the buffers and stop.
            started = time.monotonic()
            run(wait_for(lambda: d.h.ok("remote_status")["sessions"], 10, "the session"))
            run(wait_for(lambda: not d.h.ok("remote_status")["sessions"], 40, "the session's end"))
            took = time.monotonic() - started
            print("\n  a phone that stopped reading was ended after %.1f s (idle limit 2 s)" % took)
            self.assertIn("disconnect", [event for event, _ in d.h.audit()])
            s.close()
            d.h.call("close_pty", paneId=pane)
        finally:
            d.close()


class TitleTest(unittest.TestCase):
    def test_a_huge_title_reaches_phones_cut_to_256_characters(self):
        d = Desktop()
        try:
            device = new_device(d.h)
            pane = spawn(d.h)
            roster = {"windowLabel": "main", "focusedAt": 1.0, "focusedPaneId": pane,
                      "panes": [dict(pane_entry(pane), title="é" * 5_000_000)]}
            d.h.ok("publish_panes", window="main", snapshot=roster)

            async def go():
                ws, panes = await d.hello(device)
                await ws.close()
                return panes

            (listed,) = run(go())
            self.assertEqual(listed["title"], "é" * 256)
            d.h.call("close_pty", paneId=pane)
        finally:
            d.close()


if __name__ == "__main__":
    unittest.main()
