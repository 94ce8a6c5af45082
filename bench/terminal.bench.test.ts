// The terminal pane of the real program with a real shell, in one run:
// - the bytes per second of a cat of a large file drawn by the widget, beside the
//   same widget fed the same bytes directly in the page (no shell, terminal,
//   reader thread or channel on the way);
//   With each, the CPU time the page's main thread spent per MB, and its share
//   of the time the cat or feed took: what the page's thread does per byte
//   beside how long it waited for bytes;
// - the program's memory (main process and WebKit's web and network processes)
//   after one and after three such floods, beside before them;
// - the echo latency of a key sent to the pane, beside the round trip of an
//   empty input command through the same channel to the core.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, waitFor } from '../tests/e2e/harness';

const FILE_MB = 64;
const ROUNDS = 3;
// Rounds of the rate, shell and direct in turn: one round's rate varies by a
// tenth or more with what else the machine is drawing, and the ratio is of
// the medians.
const RATE_ROUNDS = 7;
// About what the core lets a page hold unacknowledged (the host's view pipe
// bound); the direct feed keeps as much in the widget.
const IN_FLIGHT = 4 * 1024 * 1024;

let app: App;
let id: string;

// The file's lines: a number, a blank, then forty characters that shift from
// line to line, so every glyph is drawn again and again. Built the same way in
// the page (with the terminal line's CR before each LF) for the direct feed.
const LINE = 50;
const makeFile = `(count, crlf) => {
  const alphabet = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789{}[]()<>';
  const width = ${LINE} + (crlf ? 1 : 0);
  const out = new Uint8Array(count * width);
  for (let n = 1; n <= count; n++) {
    const at = (n - 1) * width;
    const num = String(n).padStart(8, '0');
    for (let k = 0; k < 8; k++) out[at + k] = num.charCodeAt(k);
    out[at + 8] = 0x20;
    for (let k = 0; k < ${LINE} - 10; k++) out[at + 9 + k] = alphabet.charCodeAt((n + k) % alphabet.length);
    if (crlf) out[at + width - 2] = 0x0d;
    out[at + width - 1] = 0x0a;
  }
  return out;
}`;
const lineCount = (mb: number): number => Math.ceil((mb * 1024 * 1024) / LINE);

// CPU time (user and system, ms) of the main threads of the program's web
// processes, where the page runs.
const MS_PER_CLOCK_TICK = 1000 / Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
function pageThreadCpuMs(): number {
  let ms = 0;
  for (const pid of app.webProcesses()) {
    try {
      const s = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      ms += (Number(f[11]) + Number(f[12])) * MS_PER_CLOCK_TICK;
    } catch {
      // Gone meanwhile.
    }
  }
  return ms;
}

// The page's main thread over one cat or feed: CPU ms per MB, and the share of
// the wall time it was busy.
interface PageCpu {
  msPerMb: number;
  busy: number;
}
function pageCpu(cpuMs: number, wallMs: number, bytes: number): PageCpu {
  return { msPerMb: cpuMs / (bytes / 1e6), busy: cpuMs / wallMs };
}

beforeAll(async () => {
  app = await App.start();
  [id] = await waitFor(
    'the first pane at its prompt',
    async () => {
      const ids = await app.exec<string[]>('return [...window.__qmApp.panes.keys()]');
      return ids.length === 1 && (await app.exec<string | null>('return window.__qmApp.panes.get(arguments[0]).cwd', ids[0])) ? ids : undefined;
    },
    30_000,
  );
  // Times every write into the widget: its size, when it came and when the
  // widget had processed it.
  await app.exec(
    `const term = window.__qmApp.panes.get(arguments[0]).term;
     const write = term.write.bind(term);
     window.__qmBench = { on: false, bytes: 0, sizes: [], last: 0 };
     term.write = (data, cb) => {
       const b = window.__qmBench;
       if (!b.on) return write(data, cb);
       b.bytes += data.length;
       b.sizes.push(data.length);
       write(data, () => { b.last = performance.now(); cb?.(); });
     };`,
    id,
  );
});
afterAll(async () => {
  await app?.quit();
});

// One cat through the shell: bytes per second from the command to the last
// write the widget processed, and the sizes of the writes.
async function viaShell(file: string, round: number): Promise<{ rate: number; bytes: number; sizes: number[]; cpu: PageCpu }> {
  const marker = `cat-done-${round}`;
  const cpu0 = pageThreadCpuMs();
  const wall0 = Date.now();
  const start = await app.exec<number>(
    `Object.assign(window.__qmBench, { on: true, bytes: 0, sizes: [], last: 0 });
     const t0 = performance.now();
     window.__qmApp.panes.get(arguments[0]).sendText(arguments[1]);
     return t0;`,
    id,
    `cat ${file}; echo ${marker.replace('-done-', '-done"-"')}\r`,
  );
  await waitFor(
    'the end of the cat',
    () =>
      app.exec<boolean>(
        `const b = window.__qmApp.panes.get(arguments[0]).term.buffer.active;
         for (let y = b.baseY + b.cursorY; y >= Math.max(0, b.baseY + b.cursorY - 4); y--)
           if (b.getLine(y).translateToString(true) === arguments[1]) return true;
         return false;`,
        id,
        marker,
      ),
    600_000,
  );
  const cpuMs = pageThreadCpuMs() - cpu0;
  const wallMs = Date.now() - wall0;
  // The prompt drawn after the marker is the last write.
  await new Promise((r) => setTimeout(r, 300));
  const r = await app.exec<{ bytes: number; sizes: number[]; last: number }>(
    'const b = window.__qmBench; b.on = false; return { bytes: b.bytes, sizes: b.sizes, last: b.last };',
  );
  return { rate: r.bytes / ((r.last - start) / 1000), bytes: r.bytes, sizes: r.sizes, cpu: pageCpu(cpuMs, wallMs, r.bytes) };
}

// The same bytes written straight into the same widget, in writes of the same
// sizes, with at most IN_FLIGHT bytes unprocessed, counted by the pane's flood
// pace and let into the widget a portion at a time as its output is, so that
// both are drawn as often and taken in alike. The bytes are made once and kept:
// made anew for each feed, each left tens of megabytes for the page's collector
// to find during the cat that came next (the first cat after a small feed drew a
// third faster than the ones after a full one).
async function direct(count: number, sizes: number[]): Promise<{ rate: number; bytes: number; cpu: PageCpu }> {
  // Made before the clocks start.
  await app.exec(
    `const count = arguments[0];
     window.__qmDirectData ??= new Map();
     if (!window.__qmDirectData.has(count)) window.__qmDirectData.set(count, (${makeFile})(count, true));`,
    count,
  );
  const cpu0 = pageThreadCpuMs();
  const wall0 = Date.now();
  // Started here and watched from outside: a feed can take longer than the
  // driver lets one script run.
  await app.exec(
    `const [id, count, sizes, inFlight] = arguments;
     window.__qmDirect = null;
     (async () => {
       const data = window.__qmDirectData.get(count);
       const pane = window.__qmApp.panes.get(id);
       let pending = 0;
       let wake = null;
       const t0 = performance.now();
       let at = 0;
       for (let i = 0; at < data.length; i++) {
         const size = Math.min(sizes[i % sizes.length], data.length - at);
         while (pending + size > inFlight && pending > 0) await new Promise((r) => (wake = r));
         pending += size;
         pane.pace?.output(size);
         pane.feed.push(data.subarray(at, at + size), () => { pending -= size; wake?.(); wake = null; });
         at += size;
       }
       while (pending > 0) await new Promise((r) => (wake = r));
       return { rate: data.length / ((performance.now() - t0) / 1000), bytes: data.length };
     })().then((r) => (window.__qmDirect = r), (e) => (window.__qmDirect = { error: String(e) }));`,
    id,
    count,
    sizes,
    IN_FLIGHT,
  );
  const r = await waitFor(
    'the direct feed',
    () => app.exec<{ rate: number; bytes: number; error?: string } | null>('return window.__qmDirect').then((v) => v ?? undefined),
    600_000,
  );
  const cpuMs = pageThreadCpuMs() - cpu0;
  const wallMs = Date.now() - wall0;
  if (r.error !== undefined) throw new Error(r.error);
  return { ...r, cpu: pageCpu(cpuMs, wallMs, r.bytes) };
}

// Proportional (shared pages split between their users) and resident set sizes
// of the program's own processes: the main process and every process it
// started, less the panes' shells and their children (each in a session of its own).
function memory(): { pss: number; rss: number; processes: string[] } {
  const root = app.pid!;
  const stat = (pid: number): { comm: string; ppid: number; sid: number } | undefined => {
    try {
      const s = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const close = s.lastIndexOf(')');
      const f = s.slice(close + 2).split(' ');
      return { comm: s.slice(s.indexOf('(') + 1, close), ppid: Number(f[1]), sid: Number(f[3]) };
    } catch {
      return undefined;
    }
  };
  const all = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number);
  const sid = stat(root)!.sid;
  const ours = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const pid of all) {
      const s = stat(pid);
      if (s && !ours.has(pid) && ours.has(s.ppid) && s.sid === sid) {
        ours.add(pid);
        grew = true;
      }
    }
  }
  let pss = 0;
  let rss = 0;
  const processes: string[] = [];
  for (const pid of ours) {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (field: string) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
    pss += kb('Pss');
    rss += kb('Rss');
    processes.push(`${stat(pid)?.comm} ${(kb('Pss') / 1024).toFixed(0)} MB`);
  }
  return { pss: pss / 1024, rss: rss / 1024, processes };
}

const median = (v: number[]): number => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const percentile = (v: number[], p: number): number => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.ceil((p / 100) * v.length) - 1)];

describe('a cat of a large file', () => {
  test(`bytes/s of a ${FILE_MB} MiB cat drawn by the widget, beside the widget fed directly; memory before and after`, async () => {
    const count = lineCount(FILE_MB);
    const file = path.join(app.home, 'big.txt');
    writeFileSync(file, new Function(`return ${makeFile}`)()(count, false));
    const warmFile = path.join(app.home, 'warm.txt');
    writeFileSync(warmFile, new Function(`return ${makeFile}`)()(lineCount(4), false));

    // Settled page, idle shell.
    await new Promise((r) => setTimeout(r, 2000));
    const before = memory();

    // A short cat first: the glyphs and code paths are then as warm for the
    // measured rounds as they will stay, and the scrollback is full.
    const warm = await viaShell(warmFile, 0);
    const shell: number[] = [];
    const fed: number[] = [];
    const shellCpu: PageCpu[] = [];
    const fedCpu: PageCpu[] = [];
    let sizes: number[] = [];
    let shellBytes = 0;
    let fedBytes = 0;
    let round = 0;
    const throughShell = async () => {
      const s = await viaShell(file, ++round);
      shell.push(s.rate);
      shellCpu.push(s.cpu);
      shellBytes = s.bytes;
      sizes = s.sizes;
    };
    const settle = async (ms: number) => {
      await new Promise((r) => setTimeout(r, ms));
      return memory();
    };
    // The program's memory is what it holds after the cats alone: the direct
    // feeds build their data in the page's heap, which the program does not hold.
    await throughShell();
    const afterOne = await settle(2000);
    for (let i = 1; i < ROUNDS; i++) await throughShell();
    const afterAll = await settle(2000);

    // Then the rates, shell and direct taking turns so that a change in the
    // machine's load meets both.
    shell.length = 0;
    shellCpu.length = 0;
    await direct(lineCount(4), warm.sizes);
    for (let i = 1; i <= RATE_ROUNDS; i++) {
      await throughShell();
      const d = await direct(count, sizes);
      fed.push(d.rate);
      fedCpu.push(d.cpu);
      fedBytes = d.bytes;
    }
    const end = await settle(2000);

    const mb = (v: number) => (v / 1e6).toFixed(1);
    const cpuLine = (v: PageCpu[]) =>
      `${median(v.map((c) => c.msPerMb)).toFixed(1)} ms/MB, busy ${(100 * median(v.map((c) => c.busy))).toFixed(0)} %`;
    const mem = (m: ReturnType<typeof memory>) => `${m.pss.toFixed(0)} MB (RSS ${m.rss.toFixed(0)} MB) — ${m.processes.join(', ')}`;
    console.log(
      [
        `cat of ${FILE_MB} MiB (${mb(shellBytes)} MB written into the widget, in writes of median ${median(sizes)} B, largest ${Math.max(...sizes)} B):`,
        `  through the shell:    ${shell.map(mb).join(', ')} MB/s, median ${mb(median(shell))} MB/s`,
        `  fed to the widget:    ${fed.map(mb).join(', ')} MB/s, median ${mb(median(fed))} MB/s (${mb(fedBytes)} MB)`,
        `  ratio shell/direct:   ${(median(shell) / median(fed)).toFixed(2)}`,
        `the page's main thread, CPU per MB and share of the time busy (medians):`,
        `  through the shell:    ${cpuLine(shellCpu)}`,
        `  fed to the widget:    ${cpuLine(fedCpu)}`,
        `memory of the program (PSS, all its processes), before the direct feeds:`,
        `  before the cats:                  ${mem(before)}`,
        `  2 s after the first cat:          ${mem(afterOne)}`,
        `  2 s after ${ROUNDS} cats:                ${mem(afterAll)}`,
        `  growth after one / ${ROUNDS} cats:        +${(afterOne.pss - before.pss).toFixed(0)} MB / +${(afterAll.pss - before.pss).toFixed(0)} MB`,
        `  (after ${ROUNDS + RATE_ROUNDS} cats and ${RATE_ROUNDS} direct feeds, the page holding the feeds' bytes: ${mem(end)})`,
      ].join('\n'),
    );
    // Nothing of the cat was lost on the way.
    expect(shellBytes).toBeGreaterThanOrEqual(fedBytes);
  });
});

test('echo latency of a key sent to the pane, beside an empty input round trip', async () => {
  // The page's clock is coarse; its step is printed with the figures.
  const tick = await app.exec<number>(
    `let tick = Infinity;
     for (let i = 0, t = performance.now(); i < 100000 && tick > 0.001; i++) {
       const u = performance.now();
       if (u > t) tick = Math.min(tick, u - t);
       t = u;
     }
     return tick;`,
  );
  // The shell's line editor echoes each key; a rubout after each keeps the line
  // short. In batches, so no script runs longer than the driver allows.
  const samples = { echo: [] as number[], processed: [] as number[], roundTrip: [] as number[] };
  for (let batch = 0; batch < 6; batch++) {
    const got = await app.run<typeof samples>(
      `const term = window.__qmApp.panes.get(arguments[0]).term;
       const write = term.write;
       // The write that carries the awaited byte: when it came, and when the
       // widget had processed it.
       let awaited = null;
       term.write = (data, cb) => {
         const t = performance.now();
         const waiter = awaited !== null && data.includes(awaited.byte) ? awaited : null;
         if (waiter) awaited = null;
         write(data, () => { cb?.(); waiter?.resolve([t, performance.now()]); });
       };
       const echo = [], processed = [], roundTrip = [];
       // Sends a key as typed and waits for the write that echoes it.
       const key = (text, byte) => new Promise((resolve) => {
         awaited = { byte, resolve };
         term.input(text, true);
       });
       try {
         for (let i = 0; i < 50; i++) {
           const t0 = performance.now();
           const [t, done] = await key('x', 0x78);
           echo.push(t - t0);
           processed.push(done - t0);
           // The line editor rubs out with a backspace.
           await key('\\x7f', 0x08);
           const r0 = performance.now();
           await window.__qm.invoke('write_pty', { paneId: arguments[0], data: [] });
           roundTrip.push(performance.now() - r0);
         }
       } finally {
         term.write = write;
       }
       return { echo, processed, roundTrip };`,
      id,
    );
    samples.echo.push(...got.echo);
    samples.processed.push(...got.processed);
    samples.roundTrip.push(...got.roundTrip);
  }
  const ms = (v: number) => v.toFixed(2);
  // With a clock step of a millisecond the mean is the finer figure: each
  // sample's rounding is as likely up as down.
  const mean = (v: number[]) => v.reduce((a, b) => a + b, 0) / v.length;
  const line = (name: string, v: number[]) => `  ${name} median ${ms(median(v))} ms, p99 ${ms(percentile(v, 99))} ms, mean ${ms(mean(v))} ms`;
  console.log(
    [
      `key echo latency (${samples.echo.length} keys at the shell's prompt; the page's clock steps by ${ms(tick)} ms):`,
      line('key sent → echo written into the widget:  ', samples.echo),
      line('key sent → echo processed by the widget:  ', samples.processed),
      line('reference, empty write_pty round trip:     ', samples.roundTrip),
      `  ratio echo/round trip (means): ${(mean(samples.echo) / mean(samples.roundTrip)).toFixed(2)}`,
    ].join('\n'),
  );
  expect(samples.echo).toHaveLength(300);
});
