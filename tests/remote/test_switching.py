"""Switching remote control on and off through the commands, as a page does."""
import unittest

from harness import Harness, free_port, next_source, run, tcp_connect, tls_connect, ws_connect

LOOPBACK = {"bind": "loopback", "allowResize": True}


class SwitchingTest(unittest.TestCase):
    def setUp(self):
        self.h = Harness()

    def tearDown(self):
        self.h.close()

    def statuses(self):
        return [e["payload"] for e in self.h.events("remote-status-changed")]

    def test_enable_on_a_chosen_port(self):
        port = free_port()
        status = self.h.enable(port=port)
        self.assertEqual([s["enabled"] for s in self.statuses()], [False, True])
        self.assertEqual(self.statuses()[1], status)
        self.assertEqual((status["port"], status["host"], status["bind"]), (port, "127.0.0.1", "loopback"))
        self.assertRegex(status["fingerprint"], r"^([0-9A-F]{2}:){31}[0-9A-F]{2}$")
        self.assertEqual(self.h.audit(), [("enable", "127.0.0.1:%d bind=Loopback" % port)])

        pairing = self.h.ok("remote_pairing_start")["pairing"]
        self.assertRegex(pairing["payload"], r"^quillmere://pair\?h=127\.0\.0\.1&p=%d&f=[A-Za-z0-9_-]{43}&c=%s&v=1$"
                         % (port, pairing["code"]))

        with tls_connect(port, next_source(), status["fingerprint"]) as s:
            self.assertEqual(s.version(), "TLSv1.3")

        self.h.clear_events()
        off = self.h.ok("remote_disable")
        self.assertEqual(self.statuses(), [off])
        self.assertEqual((off["enabled"], off["host"], off["pairing"]), (False, None, None))
        self.assertEqual(self.h.audit()[-1], ("disable", "127.0.0.1:%d" % port))
        with self.assertRaises(OSError):
            tcp_connect(port, next_source(), timeout=2)

    def test_disable_while_off(self):
        status = self.h.ok("remote_disable")
        self.assertFalse(status["enabled"])
        self.assertEqual(self.statuses(), [status])
        self.assertEqual(self.h.audit(), [])

    def test_enable_while_on_with_another_port(self):
        first = self.h.enable()
        session = self.h.ok("test_register_session", deviceId="dev-a", deviceName="Phone", address="10.0.0.5")
        self.h.ok("remote_pairing_start")
        second_port = free_port()
        second = self.h.enable(port=second_port)
        self.assertEqual(second["port"], second_port)
        self.assertIsNone(second["pairing"])
        self.assertEqual(second["sessions"], [])
        self.assertTrue(self.h.ok("test_session_closed", id=session))
        self.assertEqual(second["fingerprint"], first["fingerprint"])
        events = [e for e, _ in self.h.audit()]
        self.assertEqual(events[-2:], ["disable", "enable"])
        self.assertEqual(self.h.audit()[-2][1], "127.0.0.1:%d" % first["port"])
        self.assertEqual(self.h.audit()[-1][1], "127.0.0.1:%d bind=Loopback" % second_port)

    def test_port_zero_is_the_bound_port(self):
        status = self.h.enable(port=0)
        self.assertNotEqual(status["port"], 0)
        self.assertEqual(self.h.audit()[-1], ("enable", "127.0.0.1:%d bind=Loopback" % status["port"]))

    def test_failed_listener_leaves_the_new_configuration_off(self):
        self.h.enable()
        config = {"bind": "lan", "port": 9999, "allowResize": False}
        ok, text = self.h.call("test_enable_failing_listener", config=config,
                               message="Address already in use (os error 98)")
        self.assertEqual((ok, text), (False, "io error: Address already in use (os error 98)"))
        status = self.h.ok("remote_status")
        self.assertEqual((status["enabled"], status["bind"], status["port"], status["allowResize"]),
                         (False, "lan", 9999, False))
        self.assertEqual([e for e, _ in self.h.audit()], ["enable", "disable"])

    def test_reenable_keeps_the_port_beside_a_live_connection(self):
        status = self.h.enable()
        port, fingerprint = status["port"], status["fingerprint"]

        async def go():
            ws = await ws_connect(port, next_source(), fingerprint)
            raw = tcp_connect(port, next_source())
            self.h.ok("remote_disable")
            again = self.h.enable(port=port)
            raw.close()
            await ws.close()
            return again

        again = run(go())
        self.assertEqual(again["port"], port)
        with tls_connect(port, next_source(), fingerprint):
            pass

    def test_poisoned_server_part(self):
        self.h.enable()
        self.h.ok("test_poison", part="server")
        self.h.clear_events()
        for cmd, args in [("remote_enable", {"config": dict(LOOPBACK, port=0)}), ("remote_disable", {})]:
            with self.subTest(cmd):
                self.assertEqual(self.h.call(cmd, **args), (False, "state lock poisoned"))
        self.assertEqual(self.statuses(), [])


if __name__ == "__main__":
    unittest.main()
