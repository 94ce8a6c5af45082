"""The listener: TLS, the upgrade on /remote, admission and the handshake deadline."""
import base64
import hashlib
import re
import socket
import ssl
import subprocess
import time
import unittest
import warnings

from harness import (Harness, client_context, client_frame, closed_without_bytes, next_source, read_until_closed, tcp_connect,
                     tls_connect, upgrade_request)

HANDSHAKE_MS = 1000


class ListenerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.h = Harness(handshake_ms=HANDSHAKE_MS)
        status = cls.h.enable()
        cls.port, cls.fingerprint = status["port"], status["fingerprint"]

    @classmethod
    def tearDownClass(cls):
        cls.h.close()

    def tls(self, ctx=None):
        return tls_connect(self.port, next_source(), self.fingerprint, ctx)

    def upgrade(self, path):
        with self.tls() as s:
            s.sendall(upgrade_request(path))
            return read_until_closed(s)

    def test_upgrade_only_on_remote_path(self):
        for path in ["/remote/", "/ws", "/Remote", "/", "/remote/x"]:
            with self.subTest(path=path):
                reply = self.upgrade(path)
                self.assertTrue(reply.startswith(b"HTTP/1.1 404 "), reply)
                self.assertTrue(reply.endswith(b"\r\n\r\nnot found"), reply)

        key = base64.b64encode(b"0123456789abcdef").decode()
        with self.tls() as s:
            s.sendall(upgrade_request("/remote?x=1", key))
            s.settimeout(5)
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = s.recv(4096)
                self.assertTrue(chunk, head)
                head += chunk
        accept = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest())
        lines = head.split(b"\r\n")
        self.assertEqual(lines[0], b"HTTP/1.1 101 Switching Protocols")
        self.assertIn(b"Sec-WebSocket-Accept: " + accept, lines)
        self.assertFalse([l for l in lines if l.lower().startswith((b"sec-websocket-protocol", b"sec-websocket-ext"))])

    def test_requests_that_are_no_upgrade_get_no_answer(self):
        requests = [
            b"GET /remote HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
            b"GET /remote HTTP/1.0\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
            b"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
            upgrade_request("/remote").replace(b"GET", b"POST"),
            upgrade_request("/remote").replace(b"Version: 13", b"Version: 8"),
            b"hello\r\n\r\n",
        ]
        for request in requests:
            with self.subTest(request=request[:30]), self.tls() as s:
                s.sendall(request)
                self.assertEqual(read_until_closed(s), b"")

    def test_tls_versions_and_suites(self):
        with self.assertRaises(ssl.SSLError) as old, warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            # SECLEVEL=0 lets this client offer TLS 1.1 at all, so the refusal
            # seen is the server's protocol-version alert.
            self.tls(client_context(ssl.TLSVersion.TLSv1_1, ssl.TLSVersion.TLSv1_1, "DEFAULT:@SECLEVEL=0"))
        self.assertEqual(old.exception.reason, "TLSV1_ALERT_PROTOCOL_VERSION")

        refused = {
            "CBC only": "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA384:ECDHE-ECDSA-AES128-SHA:AES128-SHA",
            "RSA only": "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305",
        }
        for name, ciphers in refused.items():
            with self.subTest(name), self.assertRaises(ssl.SSLError):
                self.tls(client_context(max_version=ssl.TLSVersion.TLSv1_2, ciphers=ciphers))

        ctx = client_context(max_version=ssl.TLSVersion.TLSv1_2, ciphers="ECDHE-ECDSA-AES128-GCM-SHA256",
                             alpn=["http/1.1", "h2"])
        with self.tls(ctx) as s:
            self.assertEqual(s.version(), "TLSv1.2")
            self.assertEqual(s.cipher()[0], "ECDHE-ECDSA-AES128-GCM-SHA256")
            self.assertIsNone(s.selected_alpn_protocol())
        with self.tls(client_context(min_version=ssl.TLSVersion.TLSv1_3, alpn=["http/1.1"])) as s:
            self.assertEqual(s.version(), "TLSv1.3")
            self.assertIsNone(s.selected_alpn_protocol())

    def test_sessions_resume_from_the_server_cache_only(self):
        source = next_source()
        for version in [ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_3]:
            with self.subTest(version):
                ctx = client_context(min_version=version, max_version=version)
                with tls_connect(self.port, source, self.fingerprint, ctx) as first:
                    # A session the server ends (here, refusing its first
                    # message); reading to the end also takes in TLS 1.3 tickets.
                    first.sendall(upgrade_request("/remote") + client_frame(0x1, b'{"type":"ping","t":1}'))
                    reply = read_until_closed(first)
                    self.assertIn(b"authenticate first", reply)
                    self.assertTrue(reply.endswith(b"\x88\x00"), reply[-8:])
                    session = first.session
                if version == ssl.TLSVersion.TLSv1_2:
                    self.assertFalse(session.has_ticket)  # no stateless ticket
                with tls_connect(self.port, source, self.fingerprint, ctx, session=session) as again:
                    self.assertTrue(again.session_reused)

    def test_rate_limit_per_source_address(self):
        source, other = next_source(), next_source()
        for _ in range(10):
            with tcp_connect(self.port, source):
                pass
        with tcp_connect(self.port, source) as s:
            self.assertTrue(closed_without_bytes(s))
        self.assertTrue(self.h.wait_audit(("rate_limited", source)))
        with tls_connect(self.port, other, self.fingerprint) as s:
            self.assertEqual(s.version(), "TLSv1.3")
        self.assertNotIn(("rate_limited", other), self.h.audit())

    def test_silent_client_is_dropped_at_the_handshake_deadline(self):
        for what in ["tcp", "tls"]:
            with self.subTest(what):
                s = tls_connect(self.port, next_source(), self.fingerprint) if what == "tls" else \
                    tcp_connect(self.port, next_source())
                with s:
                    start = time.monotonic()
                    self.assertEqual(read_until_closed(s), b"")
                    waited = time.monotonic() - start
                self.assertGreater(waited, HANDSHAKE_MS / 1000 * 0.5)
                # The deadline is the limit the program keeps: ten times its length at most.
                self.assertLess(waited, HANDSHAKE_MS / 1000 * 10)


class AdmissionTest(unittest.TestCase):
    def setUp(self):
        self.h = Harness(handshake_ms=20000)
        status = self.h.enable()
        self.port = status["port"]

    def tearDown(self):
        self.h.close()

    def test_fifth_connection_beside_four_sessions_is_refused_busy(self):
        for i in range(4):
            self.h.ok("test_register_session", deviceId="dev-%d" % i, deviceName="Phone", address="10.0.0.%d" % i)
        source = next_source()
        with tcp_connect(self.port, source) as s:
            self.assertTrue(closed_without_bytes(s))
        self.assertTrue(self.h.wait_audit(("refused_busy", source)))
        # It was an attempt all the same.
        for _ in range(9):
            with tcp_connect(self.port, source):
                pass
        self.assertTrue(self.h.wait_audit(("refused_busy", source)))
        with tcp_connect(self.port, source) as s:
            self.assertTrue(closed_without_bytes(s))
        self.assertTrue(self.h.wait_audit(("rate_limited", source)))

    def test_at_most_64_openings_and_a_newcomer_pushes_out_the_stalest(self):
        held = []
        try:
            source = None
            for i in range(64):
                if i % 4 == 0:
                    source = next_source()
                held.append(tcp_connect(self.port, source))
            deadline = time.monotonic() + 10
            while self.h.ok("test_openings") < 64 and time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertEqual(self.h.ok("test_openings"), 64)
            fingerprint = self.h.ok("remote_status")["fingerprint"]
            with tls_connect(self.port, next_source(), fingerprint) as s:
                self.assertEqual(s.version(), "TLSv1.3")
                self.assertEqual(self.h.ok("test_openings"), 64)
            # Every address held four: the oldest opening of all made room.
            self.assertTrue(closed_without_bytes(held[0]))
            for s in held[1:]:
                s.setblocking(False)
                with self.assertRaises(BlockingIOError):
                    s.recv(1)
        finally:
            for s in held:
                s.close()
        deadline = time.monotonic() + 10
        while self.h.ok("test_openings") > 0 and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.h.ok("test_openings"), 0)

    def test_port_in_use_falls_back(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        try:
            busy = taken.getsockname()[1]
            status = self.h.enable(port=busy)
            self.assertTrue(status["enabled"])
            self.assertNotEqual(status["port"], busy)
            self.assertEqual(self.h.ok("remote_status")["port"], status["port"])
            self.assertEqual(self.h.audit()[-1], ("enable", "127.0.0.1:%d bind=Loopback" % status["port"]))
            with tls_connect(status["port"], next_source(), status["fingerprint"]):
                pass
        finally:
            taken.close()


SSLSCAN_SUITES = {
    "TLSv1.3": {"TLS_AES_256_GCM_SHA384", "TLS_AES_128_GCM_SHA256", "TLS_CHACHA20_POLY1305_SHA256"},
    "TLSv1.2": {"ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-CHACHA20-POLY1305"},
}


class SslscanTest(unittest.TestCase):
    def test_only_tls12_and_13_with_the_listed_suites(self):
        # Every probe is a connection from 127.0.0.1: the test widens the rate
        # limit of this harness, never the program's.
        h = Harness(rate_max=1000000)
        try:
            port = h.enable()["port"]
            out = subprocess.run(["sslscan", "--no-colour", "127.0.0.1:%d" % port], capture_output=True, text=True,
                                 timeout=120).stdout
            print("\n" + out)
            enabled = set(re.findall(r"^(\S+)\s+enabled$", out, re.M))
            disabled = set(re.findall(r"^(\S+)\s+disabled$", out, re.M))
            self.assertEqual(enabled, {"TLSv1.2", "TLSv1.3"})
            self.assertEqual(disabled, {"SSLv2", "SSLv3", "TLSv1.0", "TLSv1.1"})
            accepted = re.findall(r"^(?:Preferred|Accepted)\s+(\S+)\s+\d+ bits\s+(\S+)", out, re.M)
            self.assertTrue(accepted)
            for version, suite in accepted:
                self.assertIn(suite, SSLSCAN_SUITES.get(version, set()), (version, suite))
            self.assertEqual({s for v, s in accepted if v == "TLSv1.3"}, SSLSCAN_SUITES["TLSv1.3"])
            self.assertNotIn("rate_limited", [event for event, _ in h.audit()])
        finally:
            h.close()


if __name__ == "__main__":
    unittest.main()
