"""LAN mode listens on every interface, so it runs only inside a network
namespace of its own, made here (loopback alone, nothing reachable from
outside)."""
import os
import shutil
import subprocess
import sys
import unittest

from harness import Harness, next_source, tcp_connect, tls_connect

INSIDE = os.environ.get("QM_REMOTE_LAN_NETNS") == "1"


class LanModeTest(unittest.TestCase):
    def test_in_a_private_namespace(self):
        if INSIDE:
            self.skipTest("already inside")
        if not shutil.which("unshare"):
            self.skipTest("no unshare")
        userns = [] if os.geteuid() == 0 else ["--map-root-user"]
        script = "ip link set lo up && exec %s -m unittest -v test_lan.LanModeInside" % sys.executable
        done = subprocess.run(["unshare"] + userns + ["--net", "sh", "-c", script],
                              cwd=os.path.dirname(os.path.abspath(__file__)),
                              env=dict(os.environ, QM_REMOTE_LAN_NETNS="1"), capture_output=True, text=True,
                              timeout=120)
        if done.returncode != 0 and "Operation not permitted" in done.stderr:
            self.skipTest("cannot make a network namespace here")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("Ran 1 test", done.stderr)
        self.assertNotIn("skipped", done.stderr)


@unittest.skipUnless(INSIDE, "runs inside the namespace made by LanModeTest")
class LanModeInside(unittest.TestCase):
    def test_lan_binds_every_interface(self):
        h = Harness()
        try:
            status = h.enable(bind="lan", port=0)
            self.assertEqual((status["enabled"], status["bind"]), (True, "lan"))
            self.assertEqual(h.audit(), [("enable", "0.0.0.0:%d bind=Lan" % status["port"])])
            with tls_connect(status["port"], next_source(), status["fingerprint"]) as s:
                self.assertEqual(s.version(), "TLSv1.3")
            h.ok("remote_disable")
            self.assertEqual(h.audit()[-1], ("disable", "0.0.0.0:%d" % status["port"]))
            with self.assertRaises(OSError):
                tcp_connect(status["port"], next_source(), timeout=2)
        finally:
            h.close()


if __name__ == "__main__":
    unittest.main()
