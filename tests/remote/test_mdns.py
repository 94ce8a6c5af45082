"""The server's announcement on the local network, as independent queriers see it.

Each check builds a network of its own: two namespaces joined by a veth pair,
the harness in one ("server", 198.51.100.1) and python-zeroconf, dig or a raw
capture in the other ("peer", 198.51.100.2). Nothing goes out on a real
interface. Making namespaces needs root; the test command runs as root.
"""
import itertools
import json
import os
import queue
import subprocess
import threading
import time
import unittest

from harness import Harness, free_port

PYTHON = "/usr/bin/python3"  # the one that sees Debian's python3-zeroconf
TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mdns_tool.py")
# TEST-NET-2 (RFC 5737): no real network uses these addresses.
SERVER_ADDRESS = "198.51.100.1"
PEER_ADDRESS = "198.51.100.2"
HOST = "my pc.home"
SERVICE_TYPE = "_quillmere._tcp.local."
FULL_NAME = "my-pc-home." + SERVICE_TYPE
TARGET = "my-pc-home.local."

_tags = itertools.count()


def ip(*args):
    subprocess.run(["ip"] + list(args), check=True, capture_output=True, timeout=30)


def can_make_namespaces():
    if os.geteuid() != 0:
        return False
    name = "qm-mdns-check-%d" % os.getpid()
    try:
        ip("netns", "add", name)
    except (OSError, subprocess.SubprocessError):
        return False
    ip("netns", "del", name)
    return True


class Link:
    """Two namespaces, "server" and "peer", joined by veth0 and veth1."""

    def __init__(self):
        tag = "%d-%d" % (os.getpid(), next(_tags))
        self.server = "qm-mdns-s-" + tag
        self.peer = "qm-mdns-p-" + tag
        self.names = []
        try:
            for ns in (self.server, self.peer):
                ip("netns", "add", ns)
                self.names.append(ns)
            ip("-n", self.server, "link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns", self.peer)
            for ns, dev, address in ((self.server, "veth0", SERVER_ADDRESS), (self.peer, "veth1", PEER_ADDRESS)):
                ip("-n", ns, "addr", "add", address + "/24", "dev", dev)
                ip("-n", ns, "link", "set", dev, "up")
                ip("-n", ns, "link", "set", "lo", "up")
            # dig sends to the group through the routing table.
            ip("-n", self.peer, "route", "add", "224.0.0.0/4", "dev", "veth1")
        except BaseException:
            self.close()
            raise

    @staticmethod
    def inside(ns):
        return ["ip", "netns", "exec", ns]

    def close(self):
        for ns in self.names:
            subprocess.run(["ip", "netns", "del", ns], capture_output=True, timeout=30)
        self.names = []


class Tool:
    """One mdns_tool.py command in a namespace, its output lines gathered."""

    def __init__(self, ns, *args):
        self.proc = subprocess.Popen(Link.inside(ns) + [PYTHON, TOOL] + list(args), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self._lines = []
        self._cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.strip()
            item = json.loads(line) if line.startswith("{") else line
            with self._cond:
                self._lines.append(item)
                self._cond.notify_all()

    def lines(self):
        with self._cond:
            return list(self._lines)

    def wait_for(self, match, timeout=20, start=0):
        """The first line from index `start` on that `match` accepts, or None."""
        def found():
            return next((x for x in self._lines[start:] if match(x)), None)
        with self._cond:
            self._cond.wait_for(lambda: found() is not None, timeout)
            return found()

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


def dig(ns, *args):
    out = subprocess.run(Link.inside(ns) + ["dig", "-p", "5353", "+time=3", "+tries=2", "+norecurse"] + list(args),
                         capture_output=True, text=True, timeout=60)
    return out.stdout


class AnnouncementTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not can_make_namespaces():
            raise unittest.SkipTest("needs root and ip netns (the test command runs as root)")

    def link(self):
        link = Link()
        self.addCleanup(link.close)
        return link

    def tool(self, ns, *args):
        t = Tool(ns, *args)
        self.addCleanup(t.close)
        return t

    def harness(self, link):
        h = Harness(prefix=Link.inside(link.server), env={"COMPUTERNAME": HOST})
        self.addCleanup(h.close)
        return h

    def browser(self, link):
        return self.tool(link.peer, "browse", SERVICE_TYPE, PEER_ADDRESS)

    def sniffer(self, ns):
        t = self.tool(ns, "sniff")
        self.assertEqual(t.wait_for(lambda x: x == "ready"), "ready")
        return t

    def resolved(self, browser, port, start=0):
        return browser.wait_for(lambda e: e["event"] in ("added", "updated") and e["name"] == FULL_NAME
                                and e["resolved"] and e["port"] == port, start=start)

    def test_a_querier_resolves_the_service(self):
        link = self.link()
        browser = self.browser(link)
        status = self.harness(link).enable(bind="lan")
        self.assertTrue(status["enabled"])
        port = status["port"]

        found = self.resolved(browser, port)
        self.assertIsNotNone(found, browser.lines())
        self.assertEqual(found["server"], TARGET)
        self.assertEqual(found["txt"], ["host=" + HOST, "v=1"])
        self.assertEqual(found["addresses"], [SERVER_ADDRESS])

        # A plain resolver (dig accepts answers only from the address it asked,
        # so it asks the server's address rather than the group).
        self.assertIn(FULL_NAME, dig(link.peer, "@" + SERVER_ADDRESS, SERVICE_TYPE, "PTR", "+short").split())
        self.assertEqual(dig(link.peer, "@" + SERVER_ADDRESS, FULL_NAME, "SRV", "+short").strip(),
                         "0 0 %d %s" % (port, TARGET))
        self.assertEqual(dig(link.peer, "@" + SERVER_ADDRESS, FULL_NAME, "TXT", "+short").strip(),
                         '"host=%s" "v=1"' % HOST)
        self.assertEqual(dig(link.peer, "@" + SERVER_ADDRESS, TARGET, "A", "+short").strip(), SERVER_ADDRESS)
        self.assertIn(SERVICE_TYPE, dig(link.peer, "@" + SERVER_ADDRESS, "_services._dns-sd._udp.local.", "PTR",
                                        "+short").split())

    def test_switching_off_and_on_again(self):
        link = self.link()
        browser = self.browser(link)
        h = self.harness(link)
        first = h.enable(bind="lan")
        self.assertIsNotNone(self.resolved(browser, first["port"]), browser.lines())

        mark = len(browser.lines())
        h.ok("remote_disable")
        self.assertIsNotNone(browser.wait_for(lambda e: e["event"] == "removed", start=mark), browser.lines())

        mark = len(browser.lines())
        second = h.enable(bind="lan", port=free_port())
        self.assertIsNotNone(self.resolved(browser, second["port"], start=mark), browser.lines())

        # remote_enable while on: the old announcement leaves before the new one
        # probes, and is no rival to it.
        mark = len(browser.lines())
        third = h.enable(bind="lan", port=free_port())
        self.assertNotEqual(third["port"], second["port"])
        self.assertIsNotNone(browser.wait_for(lambda e: e["event"] == "removed", start=mark), browser.lines())
        self.assertIsNotNone(self.resolved(browser, third["port"], start=mark), browser.lines())

    def test_a_responder_publishing_our_address_is_no_rival(self):
        link = self.link()
        rival = self.tool(link.peer, "publish", "rival._other._tcp.local.", "_other._tcp.local.", TARGET,
                          SERVER_ADDRESS, "1", PEER_ADDRESS)
        self.assertEqual(rival.wait_for(lambda x: x == "ready"), "ready")
        browser = self.browser(link)
        port = self.harness(link).enable(bind="lan")["port"]
        self.assertIsNotNone(self.resolved(browser, port), browser.lines())

    def test_a_rival_with_other_data_silences_us(self):
        rivals = {
            "our host name with another address": ("rival._other._tcp.local.", "_other._tcp.local.", TARGET),
            "our instance name": (FULL_NAME, SERVICE_TYPE, "rival.local."),
        }
        for what, (name, service_type, server) in rivals.items():
            with self.subTest(what):
                link = self.link()
                rival = self.tool(link.peer, "publish", name, service_type, server, PEER_ADDRESS, "1", PEER_ADDRESS)
                self.assertEqual(rival.wait_for(lambda x: x == "ready"), "ready")
                sniffer = self.sniffer(link.peer)
                status = self.harness(link).enable(bind="lan")
                self.assertTrue(status["enabled"])  # the server runs, unannounced
                time.sleep(4)  # past probing and both announcements
                ours = [d for d in sniffer.lines() if isinstance(d, dict) and d["src"] == SERVER_ADDRESS]
                self.assertTrue(any(not d.get("response", True) for d in ours), "no probe was heard")
                self.assertEqual([d for d in ours if d.get("response")], [])
                self.assertEqual(dig(link.peer, "@" + SERVER_ADDRESS, FULL_NAME, "SRV", "+short").strip()
                                 .startswith("0 0 %d" % status["port"]), False)

    def test_no_usable_interface_runs_the_server_unannounced(self):
        link = self.link()
        ip("-n", link.server, "link", "set", "veth0", "down")  # only the loopback is left
        sniffer = self.sniffer(link.server)
        status = self.harness(link).enable(bind="lan")
        self.assertTrue(status["enabled"])
        self.assertNotEqual(status["port"], 0)
        time.sleep(2)
        self.assertEqual([d for d in sniffer.lines() if isinstance(d, dict)], [])

    def test_loopback_mode_sends_nothing(self):
        link = self.link()
        sniffer = self.sniffer(link.server)
        h = self.harness(link)
        self.assertTrue(h.enable(bind="loopback")["enabled"])
        time.sleep(2)
        h.ok("remote_disable")
        self.assertEqual([d for d in sniffer.lines() if isinstance(d, dict)], [])


if __name__ == "__main__":
    unittest.main()
