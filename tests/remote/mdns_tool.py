"""Independent mDNS parties for the announcement tests, each run inside a test
network namespace with Debian's /usr/bin/python3 (python3-zeroconf):

  browse  TYPE ADDRESS          a python-zeroconf browser; one JSON line per
                                service added, updated (resolved) or removed
  publish NAME TYPE SERVER ADDRESS PORT IFACE_ADDRESS
                                a second responder (python-zeroconf) that
                                registers one service; prints "ready"
  sniff                         every UDP datagram to or from port 5353 on any
                                interface of the namespace (a raw capture);
                                one JSON line per datagram

Each runs until its standard input closes, and at most LIFETIME seconds.
"""
import json
import os
import queue
import socket
import struct
import sys
import threading
import time

from zeroconf import DNSIncoming, IPVersion, ServiceBrowser, ServiceInfo, ServiceStateChange, Zeroconf

LIFETIME = 180


def say(obj):
    sys.stdout.write((obj if isinstance(obj, str) else json.dumps(obj)) + "\n")
    sys.stdout.flush()


def until_stdin_closes(events=None):
    """Starts a thread that posts "quit" (or exits) when the test lets go."""
    def watch():
        sys.stdin.read()
        if events is None:
            os._exit(0)
        events.put(("quit", None))
    threading.Thread(target=watch, daemon=True).start()


def txt_entries(raw):
    out, i = [], 0
    while i < len(raw):
        n = raw[i]
        out.append(raw[i + 1:i + 1 + n].decode("utf-8", "replace"))
        i += 1 + n
    return out


def browse(service_type, address):
    events = queue.Queue()
    until_stdin_closes(events)
    zc = Zeroconf(interfaces=[address], ip_version=IPVersion.V4Only)

    def changed(zeroconf, service_type, name, state_change):
        events.put((state_change, name))

    ServiceBrowser(zc, service_type, handlers=[changed])
    deadline = time.monotonic() + LIFETIME
    while time.monotonic() < deadline:
        try:
            kind, name = events.get(timeout=1)
        except queue.Empty:
            continue
        if kind == "quit":
            break
        if kind == ServiceStateChange.Removed:
            say({"event": "removed", "name": name})
            continue
        info = ServiceInfo(service_type, name)
        resolved = info.request(zc, 5000)
        say({"event": "added" if kind == ServiceStateChange.Added else "updated", "name": name,
             "resolved": bool(resolved), "port": info.port, "server": info.server,
             "txt": txt_entries(info.text or b""), "addresses": info.parsed_addresses()})
    zc.close()


def publish(name, service_type, server, address, port, iface_address):
    until_stdin_closes()
    zc = Zeroconf(interfaces=[iface_address], ip_version=IPVersion.V4Only)
    info = ServiceInfo(service_type, name, port=int(port), server=server, parsed_addresses=[address],
                       properties={"who": "rival"})
    zc.register_service(info)
    say("ready")
    time.sleep(LIFETIME)


def sniff():
    until_stdin_closes()
    eth_p_all = 0x0003
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(eth_p_all))
    s.settimeout(1)
    say("ready")
    deadline = time.monotonic() + LIFETIME
    while time.monotonic() < deadline:
        try:
            frame, where = s.recvfrom(65535)
        except socket.timeout:
            continue
        if len(frame) < 14 + 20 + 8 or struct.unpack("!H", frame[12:14])[0] != 0x0800:
            continue
        ip = frame[14:]
        header_len = (ip[0] & 0x0f) * 4
        if ip[9] != 17:  # UDP
            continue
        sport, dport = struct.unpack("!HH", ip[header_len:header_len + 4])
        if 5353 not in (sport, dport):
            continue
        payload = ip[header_len + 8:]
        record = {"interface": where[0], "outgoing": where[2] == socket.PACKET_OUTGOING,
                  "src": socket.inet_ntoa(ip[12:16]), "dst": socket.inet_ntoa(ip[16:20]),
                  "sport": sport, "dport": dport}
        try:
            msg = DNSIncoming(payload)
            answers = msg.answers() if callable(msg.answers) else msg.answers
            record["response"] = msg.is_response()
            record["records"] = [[r.name, r.type, r.ttl] for r in answers]
        except Exception as e:  # a datagram python-zeroconf cannot read is still a datagram
            record["unreadable"] = str(e)
        say(record)


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    {"browse": browse, "publish": publish, "sniff": sniff}[command](*args)
