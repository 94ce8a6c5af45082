"""A phone's side of a session, and the pages' side of the desktop, for the session tests.

The harness's panes are real shells; the tests play the pages: they publish the
windows' rosters, answer snapshot requests and pairing prompts.
"""
import asyncio
import json
import time

import websockets

from harness import PATIENCE, Harness, next_source, ws_connect

# Shells that keep no history and, with a home folder of their own, start the
# same way wherever the tests run.
SHELL_ENV = {"SHELL": "/bin/bash", "HISTFILE": "/dev/null"}

OUTPUT = 1
INPUT = 2


def session_harness(**options):
    return Harness(env=SHELL_ENV, own_home=True, **options)


def error(code, message):
    return {"type": "error", "code": code, "message": message}


def input_frame(pane_id, data):
    pid = pane_id.encode()
    return bytes([INPUT, len(pid)]) + pid + (data.encode() if isinstance(data, str) else data)


def output_frame(pane_id, data):
    pid = pane_id.encode()
    return bytes([OUTPUT, len(pid)]) + pid + data


def decode_frame(frame):
    """(kind, pane id, payload) of a binary frame."""
    n = frame[1]
    return frame[0], frame[2:2 + n].decode(), frame[2 + n:]


def pane_entry(pane_id, cols=80, rows=24):
    return {"id": pane_id, "title": None, "cwd": None, "cols": cols, "rows": rows, "preview": "",
            "backgrounded": False}


def publish(h, window, pane_ids, focused_at=1.0):
    """The page of `window` publishes its roster."""
    roster = {"windowLabel": window, "focusedAt": focused_at, "focusedPaneId": pane_ids[0] if pane_ids else None,
              "panes": [pane_entry(p) for p in pane_ids]}
    h.ok("publish_panes", window=window, snapshot=roster)


def spawn(h):
    """A new pane with a real shell; its output reaches remote subscribers only."""
    return h.ok("test_spawn_pane", opts={})


def new_device(h, name="Test phone", platform="linux"):
    d = h.ok("test_pair_device", name=name, platform=platform)
    return d["deviceId"], d["token"]


async def wait_for(predicate, timeout=10, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        await asyncio.sleep(0.02)
    raise AssertionError("timed out waiting for %s" % what)


async def wait_event(h, name, pred=lambda payload: True, after=0, timeout=PATIENCE):
    """The payload of the first event `name` (from the `after`-th on) that `pred` accepts."""
    def find():
        for e in h.events(name)[after:]:
            if pred(e["payload"]):
                return e
        return None
    return (await wait_for(find, timeout, name))["payload"]


class SnapshotAnswers:
    """Answers each snapshot request for a pane once, as its window's page would."""

    def __init__(self, h):
        self.h = h
        self.answered = set()

    async def answer(self, pane_id, serialized="SCREEN", cols=80, rows=24, timeout=PATIENCE):
        def pending():
            for e in self.h.events("remote-snapshot-request"):
                p = e["payload"]
                if p["paneId"] == pane_id and p["requestId"] not in self.answered:
                    return p
            return None
        request = await wait_for(pending, timeout, "a snapshot request for " + pane_id)
        self.answered.add(request["requestId"])
        self.h.ok("provide_snapshot", window=request["windowLabel"], requestId=request["requestId"],
                  paneId=pane_id, serialized=serialized, cols=cols, rows=rows)
        return request


async def recv(ws, timeout=PATIENCE):
    """The next message: a dict for text, (kind, pane, payload) for binary."""
    m = await asyncio.wait_for(ws.recv(), timeout)
    return json.loads(m) if isinstance(m, str) else decode_frame(m)


async def recv_text(ws, timeout=PATIENCE):
    """The next text message, skipping output frames."""
    deadline = time.monotonic() + timeout
    while True:
        m = await recv(ws, max(0.01, deadline - time.monotonic()))
        if isinstance(m, dict):
            return m


async def closed(ws, timeout=PATIENCE):
    """Waits for the server's close, failing on any message before it; True when
    it came as a close frame without payload."""
    try:
        extra = await asyncio.wait_for(ws.recv(), timeout)
        raise AssertionError("unexpected message %r" % (extra,))
    except websockets.ConnectionClosed:
        pass
    return ws.close_rcvd is not None and ws.close_rcvd.code == 1005 and ws.close_rcvd.reason == ""


async def output_until(ws, pane_id, needle, timeout=PATIENCE):
    """Collects the pane's output until it holds `needle`; text messages met on
    the way are returned beside it."""
    data, texts = b"", []
    deadline = time.monotonic() + timeout
    while needle not in data:
        m = await recv(ws, max(0.01, deadline - time.monotonic()))
        if isinstance(m, dict):
            texts.append(m)
        elif m[1] == pane_id:
            data += m[2]
    return data, texts


class Desktop:
    """A harness with remote control on, seen from a phone."""

    def __init__(self, **options):
        self.h = session_harness(**options)
        self.enable()
        self.snapshots = SnapshotAnswers(self.h)

    def enable(self, allow_resize=True):
        status = self.h.enable(allow_resize=allow_resize)
        self.port, self.fingerprint = status["port"], status["fingerprint"]
        return status

    def close(self):
        self.h.close()

    async def connect(self, source=None, **kwargs):
        return await ws_connect(self.port, source or next_source(), self.fingerprint, **kwargs)

    async def hello(self, device, source=None, **kwargs):
        """A session of a paired device, past "welcome" and the first "panes"."""
        ws = await self.connect(source, **kwargs)
        await ws.send(json.dumps({"type": "hello", "proto": 1, "deviceId": device[0], "token": device[1]}))
        welcome = await recv(ws)
        assert welcome["type"] == "welcome", welcome
        panes = await recv(ws)
        assert panes["type"] == "panes", panes
        return ws, panes["panes"]

    async def subscribe(self, ws, pane_id, serialized="SCREEN"):
        """Subscribes and answers the snapshot request; gives the "snapshot" message."""
        await ws.send(json.dumps({"type": "subscribe", "paneId": pane_id}))
        await self.snapshots.answer(pane_id, serialized)
        return await recv_text(ws)

    async def still_going(self, ws, t=7):
        """The session answers a ping."""
        await ws.send(json.dumps({"type": "ping", "t": t}))
        return await recv_text(ws) == {"type": "pong", "t": t}
