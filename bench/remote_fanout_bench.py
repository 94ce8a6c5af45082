#!/usr/bin/python3
"""Remote fan-out: bytes/s of a pane's output delivered to subscribed clients.

The real server (the headless core of tests/remote/harness) runs a real shell
in a pane; each client is a process of its own that connects from its own
loopback address, authenticates, subscribes to the pane and counts the bytes of
the pane's output frames until the end marker. The same run measures one client
(the reference) and four (the session limit), twice:
- output paced below what one session may be sent (256 KiB per 25 ms tick), so
  every byte is due to every client: the ratio of the per-client rate with four
  to the rate of one is the server's fan-out, and no client should be resynced;
- a plain `cat` of the file, faster than a session may be sent: clients are
  resynced by design, so this prints what reached them and how often, not a ratio.

Run it as root inside a network namespace of its own, with Debian's python3:
    unshare --net /usr/bin/python3 bench/remote_fanout_bench.py [--mb 48] [--paced-mb 24] [--pace 4] [--rounds 3]
"""
import argparse
import asyncio
import json
import multiprocessing
import os
import queue
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "remote"))

from harness import ws_connect  # noqa: E402
from session_client import decode_frame, publish, session_harness, spawn  # noqa: E402

END = b"END-4"  # the output of `echo END-$((2+2))`, which the echoed command line does not contain


def client(port, fingerprint, device, pane, source, ready, go, results):
    """One phone: subscribes, then counts the pane's output until the end marker."""
    async def run():
        ws = await ws_connect(port, source, fingerprint)
        await ws.send(json.dumps({"type": "hello", "proto": 1, "deviceId": device[0], "token": device[1]}))
        await ws.recv(), await ws.recv()
        await ws.send(json.dumps({"type": "subscribe", "paneId": pane}))
        while True:
            m = await ws.recv()
            if isinstance(m, str) and json.loads(m)["type"] == "snapshot":
                break
        ready.put(source)
        await asyncio.get_running_loop().run_in_executor(None, go.wait)
        received, resyncs, tail = 0, 0, b""
        while True:
            m = await ws.recv()
            if isinstance(m, str):
                resyncs += json.loads(m)["type"] == "resync"
                continue
            _, pid, payload = decode_frame(m)
            if pid != pane:
                continue
            received += len(payload)
            tail = (tail + payload)[-64:]
            if END in tail:
                break
        results.put((source, received, time.monotonic(), resyncs))
        await ws.close()

    asyncio.run(run())


def answer_snapshots(h, pane, count, answered, timeout=20):
    deadline = time.monotonic() + timeout
    done = 0
    while done < count:
        if time.monotonic() > deadline:
            raise RuntimeError("no snapshot requests")
        for e in h.events("remote-snapshot-request"):
            p = e["payload"]
            if p["paneId"] == pane and p["requestId"] not in answered:
                answered.add(p["requestId"])
                h.ok("provide_snapshot", window=p["windowLabel"], requestId=p["requestId"], paneId=pane,
                     serialized="", cols=80, rows=24)
                done += 1
        time.sleep(0.01)


# Run by the pane's shell: writes the file in blocks of 64 KiB at MB/s.
PACER = """import sys, time
path, rate = sys.argv[1], float(sys.argv[2]) * 1e6
out = sys.stdout.buffer
start, sent = time.monotonic(), 0
with open(path, "rb") as f:
    while block := f.read(65536):
        ahead = sent / rate - (time.monotonic() - start)
        if ahead > 0:
            time.sleep(ahead)
        out.write(block)
        out.flush()
        sent += len(block)
"""


def one_round(h, status, device, pane, command, size, clients, sources, answered):
    ctx = multiprocessing.get_context("fork")
    ready, results, go = ctx.Queue(), ctx.Queue(), ctx.Event()
    procs = [ctx.Process(target=client, args=(status["port"], status["fingerprint"], device, pane, next(sources),
                                              ready, go, results)) for _ in range(clients)]
    for p in procs:
        p.start()
    answer_snapshots(h, pane, clients, answered)
    for _ in procs:
        ready.get(timeout=20)
    go.set()
    time.sleep(0.2)
    start = time.monotonic()
    h.ok("write_pty", paneId=pane, data=list(("%s; echo END-$((2+2))\n" % command).encode()))
    got = []
    deadline = time.monotonic() + 120
    while len(got) < len(procs):
        try:
            got.append(results.get(timeout=2))
        except queue.Empty:
            if time.monotonic() > deadline:
                raise
            # The marker can be among output a client lost to a resync: print it again.
            h.ok("write_pty", paneId=pane, data=list(b"echo END-$((2+2))\n"))
    for p in procs:
        p.join(10)
    rates = [received / (end - start) for _, received, end, _ in got]
    # What the pane printed (each line feed goes out as CR LF), over the time the last client took.
    offered = size * 97 / 96 / (max(end for _, _, end, _ in got) - start)
    return min(rates), offered, sum(r[3] for r in got)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=int, default=48, help="size of the file the pane prints")
    parser.add_argument("--paced-mb", type=int, default=24, help="size of the paced output")
    parser.add_argument("--pace", type=float, default=4.0, help="MB/s of the paced output")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    if os.geteuid() == 0:
        subprocess.run(["ip", "link", "set", "lo", "up"], check=False)
    tmp = tempfile.mkdtemp(prefix="qm-fanout-bench-")
    line = (bytes(range(0x21, 0x7f)) + b"\n") * 16
    files = {}
    for name, mb in (("flood", args.mb), ("paced", args.paced_mb)):
        files[name] = os.path.join(tmp, name + ".txt")
        with open(files[name], "wb") as f:
            for _ in range(mb * (1 << 20) // len(line)):
                f.write(line)
    pacer = os.path.join(tmp, "pace.py")
    with open(pacer, "w") as f:
        f.write(PACER)
    runs = (
        ("paced", "/usr/bin/python3 %s %s %s" % (pacer, files["paced"], args.pace), os.path.getsize(files["paced"])),
        ("flood", "cat %s" % files["flood"], os.path.getsize(files["flood"])),
    )

    h = session_harness()
    try:
        status = h.enable()
        device = h.ok("test_pair_device", name="bench", platform="linux")
        device = (device["deviceId"], device["token"])
        pane = spawn(h)
        publish(h, "main", [pane])
        sources = ("127.0.%d.%d" % (n // 250, n % 250 + 2) for n in range(100000))
        answered = set()
        for kind, command, size in runs:
            one, four, offered, resyncs = [], [], [], [0, 0]
            for _ in range(args.rounds):
                r1, o1, s1 = one_round(h, status, device, pane, command, size, 1, sources, answered)
                r4, o4, s4 = one_round(h, status, device, pane, command, size, 4, sources, answered)
                one.append(r1)
                four.append(r4)
                offered += [o1, o4]
                resyncs[0] += s1
                resyncs[1] += s4
            m1, m4 = statistics.median(one), statistics.median(four)
            if kind == "paced":
                print("remote fan-out of %d MiB printed at %.1f MB/s, median of %d rounds"
                      % (args.paced_mb, args.pace, args.rounds))
            else:
                print("remote fan-out of a %d MiB cat (faster than a session may be sent: resyncs are by design),"
                      " median of %d rounds" % (args.mb, args.rounds))
            print("  the pane printed:  %8.1f MB/s" % (statistics.median(offered) / 1e6))
            print("  one client:        %8.1f MB/s delivered  (resyncs: %d)" % (m1 / 1e6, resyncs[0]))
            print("  four clients:      %8.1f MB/s delivered to the slowest, %.1f MB/s in all  (resyncs: %d)"
                  % (m4 / 1e6, 4 * m4 / 1e6, resyncs[1]))
            if kind == "paced":
                print("  ratio four/one per client: %.2f" % (m4 / m1))
    finally:
        h.close()
        for name in files.values():
            os.remove(name)
        os.remove(pacer)
        os.rmdir(tmp)

if __name__ == "__main__":
    main()
