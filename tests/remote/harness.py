"""The headless core (tests/remote/harness) and an independent client for it.

Run with Debian's /usr/bin/python3, which sees python3-websockets. Every
connection goes out from a loopback source address of its own (127.0.0.N), as
the server limits connection attempts per address.
"""
import asyncio
import hashlib
import itertools
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time

import websockets

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# How long a test waits for something bound to happen (an answer, an event, a
# message). It only ends a test that would otherwise hang: many times the slowest
# such wait on a loaded two-core machine under the sanitizers, never a speed check.
PATIENCE = 30
HARNESS = os.environ.get("QM_REMOTE_HARNESS", os.path.join(ROOT, "build/tests/remote/harness/qm_remote_harness"))

_sources = itertools.count(0)
_sources_lock = threading.Lock()


def next_source():
    """A loopback address no other check of this run has used."""
    with _sources_lock:
        n = next(_sources)
    if n >= 250 * 250:
        raise RuntimeError("out of loopback source addresses")
    return "127.0.%d.%d" % (n // 250, n % 250 + 2)


class Harness:
    """One harness process with a private configuration folder.

    Options shorten its time limits: handshake_ms=1000 becomes --handshake-ms=1000.
    `prefix` goes before the command (to run it in another network namespace),
    `env` adds to its environment. With `own_home` the folder is also HOME, so
    shells in panes start without the user's start-up files.
    """

    def __init__(self, prefix=(), env=None, own_home=False, **options):
        self.home = tempfile.mkdtemp(prefix="qm-remote-test-")
        os.chmod(self.home, 0o700)
        args = list(prefix) + [HARNESS] + ["--%s=%d" % (k.replace("_", "-"), v) for k, v in options.items()]
        env = dict(os.environ, XDG_CONFIG_HOME=self.home, **(env or {}))
        if own_home:
            env["HOME"] = self.home
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True,
                                     bufsize=1)
        self._ids = itertools.count(1)
        self._answers = {}
        self._events = []
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            msg = json.loads(line)
            with self._cond:
                if "event" in msg:
                    self._events.append(msg)
                else:
                    self._answers[msg["id"]] = msg
                self._cond.notify_all()

    def call(self, cmd, timeout=PATIENCE, window=None, **args):
        """(ok, value or error text) of one command or hook; a command comes
        from the page of `window` ("main" when none is named)."""
        n = next(self._ids)
        request = {"id": n, "cmd": cmd, "args": args}
        if window is not None:
            request["window"] = window
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        with self._cond:
            if not self._cond.wait_for(lambda: n in self._answers, timeout):
                raise TimeoutError("no answer to %s" % cmd)
            msg = self._answers.pop(n)
        return (True, msg["value"]) if msg["ok"] else (False, msg["error"])

    def ok(self, cmd, window=None, **args):
        ok, value = self.call(cmd, window=window, **args)
        if not ok:
            raise AssertionError("%s failed: %s" % (cmd, value))
        return value

    def enable(self, bind="loopback", port=0, allow_resize=True):
        return self.ok("remote_enable", config={"bind": bind, "port": port, "allowResize": allow_resize})

    def events(self, name=None):
        with self._cond:
            return [e for e in self._events if name is None or e["event"] == name]

    def clear_events(self):
        with self._cond:
            self._events.clear()

    @property
    def remote_dir(self):
        return os.path.join(self.home, "quillmere", "remote")

    def audit(self):
        """Audit lines as (event, detail), the time checked and left out."""
        try:
            with open(os.path.join(self.remote_dir, "audit.log"), encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        out = []
        for line in lines:
            when, event, detail = line.split("\t")
            assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", when), line
            out.append((event, detail))
        return out

    def wait_audit(self, entry, timeout=PATIENCE):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if entry in self.audit():
                return True
            time.sleep(0.02)
        return False

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        shutil.rmtree(self.home, ignore_errors=True)


def fingerprint_of(der):
    return ":".join("%02X" % b for b in hashlib.sha256(der).digest())


def client_context(min_version=None, max_version=None, ciphers=None, alpn=None):
    """A client that trusts the server by its pinned fingerprint, not by a CA."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    if min_version is not None:
        ctx.minimum_version = min_version
    if max_version is not None:
        ctx.maximum_version = max_version
    if ciphers is not None:
        ctx.set_ciphers(ciphers)
    if alpn is not None:
        ctx.set_alpn_protocols(alpn)
    return ctx


def tcp_connect(port, source, timeout=10):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0))
    return s


def tls_connect(port, source, fingerprint, ctx=None, timeout=10, session=None):
    """A TLS connection whose certificate must have the pinned fingerprint."""
    raw = tcp_connect(port, source, timeout)
    try:
        s = (ctx or client_context()).wrap_socket(raw, server_hostname="127.0.0.1", session=session)
    except BaseException:
        raw.close()
        raise
    got = fingerprint_of(s.getpeercert(binary_form=True))
    if got != fingerprint:
        s.close()
        raise AssertionError("certificate %s is not the pinned %s" % (got, fingerprint))
    return s


def read_until_closed(sock, limit=1 << 20):
    """Everything the server sends until it closes; a reset ends it too."""
    data = b""
    while len(data) < limit:
        try:
            chunk = sock.recv(65536)
        except (ConnectionResetError, ssl.SSLEOFError, ssl.SSLZeroReturnError):
            break
        if not chunk:
            break
        data += chunk
    return data


def upgrade_request(path, key="dGhlIHNhbXBsZSBub25jZQ=="):
    return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: %s\r\n\r\n" % (path, key)).encode()


def client_frame(opcode, payload, fin=True, mask=b"\x37\xfa\x21\x3d"):
    """One masked frame as a client writes it."""
    n = len(payload)
    head = bytes([(0x80 if fin else 0) | opcode])
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0x80 | 126]) + n.to_bytes(2, "big")
    else:
        head += bytes([0x80 | 127]) + n.to_bytes(8, "big")
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def closed_without_bytes(sock, timeout=5):
    """True when the peer closes (or resets) the connection without sending anything."""
    sock.settimeout(timeout)
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


async def ws_connect(port, source, fingerprint, receive_buffer=None, **kwargs):
    """A WebSocket client on /remote that pins the certificate. `receive_buffer`
    shrinks its socket's receive buffer, so a client that stops reading holds
    the server back sooner."""
    if receive_buffer is None:
        where = {"local_addr": (source, 0)}
    else:
        sock = socket.socket()
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        sock.bind((source, 0))
        sock.setblocking(False)
        await asyncio.get_running_loop().sock_connect(sock, ("127.0.0.1", port))
        where = {"sock": sock, "server_hostname": "127.0.0.1"}
    ws = await websockets.connect("wss://127.0.0.1:%d/remote" % port, ssl=client_context(), open_timeout=10,
                                  close_timeout=5, max_size=None, ping_interval=None, **where, **kwargs)
    der = ws.transport.get_extra_info("ssl_object").getpeercert(binary_form=True)
    if fingerprint_of(der) != fingerprint:
        await ws.close()
        raise AssertionError("certificate is not the pinned one")
    return ws


def run(coro):
    return asyncio.run(coro)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
