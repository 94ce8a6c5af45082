"""A phone for the end-to-end tests: the remote suite's client, driven one JSON line at a time.

Reads requests from standard input, one JSON object a line, and answers each with
one line: {"ok": true, "value": ...} or {"ok": false, "error": "..."}. Run with
/usr/bin/python3 (it sees python3-websockets) and tests/remote on the module path.

Requests ("op" and its arguments):
  connect port fingerprint   opens a session on /remote from a loopback address of its own
  send message               sends one JSON text message
  input pane data            sends text to a pane in a binary input frame
  recv_text timeout          the next text message, output frames skipped
  output_until pane needle   the pane's output until it holds the needle, and the texts met
  closed timeout             waits for the server's close, passing over messages before it; true
                             for a close frame without payload
  hang_up                    closes the connection from the phone's side
"""
import asyncio
import json
import sys
import time

from harness import PATIENCE, next_source, ws_connect
from session_client import closed, input_frame, output_until, recv_text


class Phone:
    def __init__(self):
        self.ws = None

    async def connect(self, port, fingerprint):
        self.ws = await ws_connect(port, next_source(), fingerprint)
        return True

    async def send(self, message):
        await self.ws.send(json.dumps(message))
        return True

    async def input(self, pane, data):
        await self.ws.send(input_frame(pane, data))
        return True

    async def recv_text(self, timeout=PATIENCE):
        return await recv_text(self.ws, timeout)

    async def output_until(self, pane, needle, timeout=PATIENCE):
        data, texts = await output_until(self.ws, pane, needle.encode(), timeout)
        return {"output": data.decode("utf-8", "replace"), "texts": texts}

    async def closed(self, timeout=PATIENCE):
        # The desktop publishes its roster every 2 s while a phone is connected, and
        # the pane may still print: what comes before the close is passed over.
        deadline = time.monotonic() + timeout
        while True:
            try:
                return await closed(self.ws, max(0.01, deadline - time.monotonic()))
            except AssertionError:
                if time.monotonic() >= deadline:
                    raise

    async def hang_up(self):
        await self.ws.close()
        return True


def main():
    phone = Phone()
    loop = asyncio.new_event_loop()
    for line in sys.stdin:
        request = json.loads(line)
        op = request.pop("op")
        try:
            value = loop.run_until_complete(getattr(phone, op)(**request))
            answer = {"ok": True, "value": value}
        except Exception as e:  # every failure goes back to the test as its text
            answer = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
