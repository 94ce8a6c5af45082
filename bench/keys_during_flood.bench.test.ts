// Keys while another pane floods the window, typed as real X key events
// (xdotool into the program's window), in one run:
// - the time from a key sent to the X server to its byte read from pane B's
//   pseudo-terminal, while pane A cats a large file, beside the same keys with
//   no flood. A program in B reads its terminal raw and stamps each byte with
//   the monotonic clock this process stamps the keys with.
// - the time from Ctrl+C typed into A during such a cat to A's next prompt drawn
//   on the screen, beside a Ctrl+C into a cat that waits for input.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';

import { App, waitFor, xdotool } from '../tests/e2e/harness';

const FILE_MB = 64;
const IDLE_KEYS = 60;
const FLOOD_KEYS = 150;
const CTRL_C_ROUNDS = 5;

let app: App;
let a: string;
let b: string;
let dir: string;
// One xdotool for the measured keys, reading its commands as they come, so a
// key's time is that of its event and not of starting a process.
let sender: ChildProcess;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const now = (): number => Number(process.hrtime.bigint()) / 1e6; // CLOCK_MONOTONIC, ms

// Reads its terminal raw (no echo, so B sends nothing back to the page) and
// writes "<byte> <monotonic ns>" for each byte read; ends at Ctrl+D.
const READER = `
import os, sys, time, tty, termios
out = open(sys.argv[1] + '.part', 'w', buffering=1)
old = termios.tcgetattr(0)
tty.setraw(0)
os.rename(sys.argv[1] + '.part', sys.argv[1])
try:
    while True:
        data = os.read(0, 1024)
        t = time.monotonic_ns()
        if not data:
            break
        for byte in data:
            out.write('%d %d\\n' % (byte, t))
        if 4 in data:
            break
finally:
    termios.tcsetattr(0, termios.TCSADRAIN, old)
`;

// Sends one key now; gives the monotonic time it was sent at.
function sendKey(name: string): number {
  const t = now();
  sender.stdin!.write(`key --delay 0 ${name}\n`);
  return t;
}

function keys(...names: string[]): void {
  xdotool('key', '--clearmodifiers', '--delay', '20', ...names);
}
function type(text: string): void {
  xdotool('type', '--delay', '20', text);
}

const focused = (): Promise<string> => app.exec<string>('return window.__qmApp.layout.focused');
async function focus(id: string): Promise<void> {
  if ((await focused()) === id) return;
  keys('ctrl+a', id === a ? 'h' : 'l');
  await waitFor(`focus on ${id}`, async () => ((await focused()) === id ? true : undefined));
}

// Each page-side pane hook: bytes written into A's widget, and the time (on the
// wall clock, as Date.now() here) of the first frame drawn after A's shell next
// reports its folder, which it does with every prompt.
async function installHooks(): Promise<void> {
  await app.exec(
    `const term = window.__qmApp.panes.get(arguments[0]).term;
     const hook = window.__qmKeysBench = { bytes: 0, armed: false, prompt: 0, promptShown: 0 };
     const write = term.write.bind(term);
     term.write = (data, cb) => { hook.bytes += data.length; return write(data, cb); };
     term.parser.registerOscHandler(7, () => { if (hook.armed) hook.prompt = 1; return false; });
     term.onRender(() => {
       if (hook.armed && hook.prompt && !hook.promptShown) hook.promptShown = performance.timeOrigin + performance.now();
     });`,
    a,
  );
}

// Types `n` keys into B, `gap` ms apart (plus up to `jitter`), while `more()`
// holds; gives the monotonic time each was sent at.
async function typeKeys(n: number, gap: number, jitter: number, more: () => boolean = () => true): Promise<number[]> {
  const sent: number[] = [];
  for (let i = 0; i < n && more(); i++) {
    // A key of its own for each, so a lost one shows as a mismatch.
    sent.push(sendKey(String.fromCharCode(0x61 + (i % 26))));
    await sleep(gap + Math.random() * jitter);
  }
  return sent;
}

// The stamps of the bytes the reader has read.
function readStamps(file: string): { byte: number; t: number }[] {
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((l) => {
      const [byte, ns] = l.split(' ');
      return { byte: Number(byte), t: Number(BigInt(ns)) / 1e6 };
    });
}

async function latencies(stampFile: string, seen: number, sent: number[]): Promise<number[]> {
  const got = await waitFor(
    'the keys at the reader',
    () => {
      const s = readStamps(stampFile).slice(seen);
      return s.length >= sent.length ? s : undefined;
    },
    30_000,
  );
  return sent.map((t, i) => {
    expect(got[i].byte).toBe(0x61 + (i % 26));
    return got[i].t - t;
  });
}

beforeAll(async () => {
  app = await App.start();
  dir = app.home;
  [a] = await waitFor(
    'the first pane at its prompt',
    async () => {
      const ids = await app.exec<string[]>('return [...window.__qmApp.panes.keys()]');
      return ids.length === 1 && (await app.exec<string | null>('return window.__qmApp.panes.get(arguments[0]).cwd', ids[0])) ? ids : undefined;
    },
    30_000,
  );
  const win = await waitFor('the X window', () => app.xWindowOf('main'));
  sender = spawn('xdotool', ['-'], { stdio: ['pipe', 'ignore', 'inherit'] });
  xdotool('windowfocus', '--sync', win);
  keys('ctrl+a', 'backslash');
  [, b] = await waitFor('two panes', async () => {
    const ids = await app.exec<string[]>('return [...window.__qmApp.panes.keys()]');
    return ids.length === 2 ? ids : undefined;
  });
  await waitFor('the second prompt', () => app.exec<string | null>('return window.__qmApp.panes.get(arguments[0]).cwd', b).then((c) => c ?? undefined), 30_000);
  await installHooks();
});
afterAll(async () => {
  sender?.stdin!.end();
  await app?.quit();
});

const median = (v: number[]): number => [...v].sort((x, y) => x - y)[Math.floor(v.length / 2)];
const percentile = (v: number[], p: number): number => [...v].sort((x, y) => x - y)[Math.min(v.length - 1, Math.ceil((p / 100) * v.length) - 1)];
const ms = (v: number) => `${v.toFixed(1)} ms`;

// The lines of the file differ from each other, as a log's do.
function writeBigFile(file: string): void {
  const line = (n: number) => `${String(n).padStart(8, '0')} ${'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN'.slice(n % 20)}${'0123456789'.repeat(2).slice(0, n % 20)}\n`;
  const parts: string[] = [];
  let size = 0;
  for (let n = 1; size < FILE_MB * 1024 * 1024; n++) {
    const l = line(n);
    parts.push(l);
    size += l.length;
  }
  writeFileSync(file, parts.join(''));
}

test(`keys typed into one pane while another cats ${FILE_MB} MiB, and Ctrl+C into the flooding pane`, async () => {
  const big = path.join(dir, 'big.txt');
  writeBigFile(big);
  writeFileSync(path.join(dir, 'reader.py'), READER);
  const stamps = path.join(dir, 'stamps');

  // B reads its keys.
  await focus(b);
  type(`python3 ${path.join(dir, 'reader.py')} ${stamps}`);
  keys('Return');
  await waitFor('the reader', () => (existsSync(stamps) ? true : undefined));
  await sleep(500);

  // Idle reference.
  const idleSent = await typeKeys(IDLE_KEYS, 40, 40);
  const idle = await latencies(stamps, 0, idleSent);
  let seen = IDLE_KEYS;

  // Under a flood of A: A cats the file (typed into A), B gets the keys. As
  // many floods as it takes for the keys.
  const flood: number[] = [];
  let floodBytes = 0;
  let floodMs = 0;
  for (let round = 0; flood.length < FLOOD_KEYS; round++) {
    const done = path.join(dir, `done-${round}`);
    await focus(a);
    const before = await app.exec<number>('return window.__qmKeysBench.bytes');
    type(`cat ${big}; touch ${done}`);
    const t0 = now();
    keys('Return');
    await focus(b);
    // Well into the flood.
    await waitFor('the flood', async () => ((await app.exec<number>('return window.__qmKeysBench.bytes')) - before > 2e6 ? true : undefined));
    const sent = await typeKeys(FLOOD_KEYS - flood.length, 40, 40, () => !existsSync(done));
    // Only the keys sent while cat still ran count.
    const lat = await latencies(stamps, seen, sent);
    seen += sent.length;
    await waitFor('the end of the flood', () => (existsSync(done) ? true : undefined), 600_000);
    floodMs += now() - t0;
    flood.push(...lat);
    await waitFor('the flood drawn', async () => {
      const b1 = await app.exec<number>('return window.__qmKeysBench.bytes');
      await sleep(300);
      const b2 = await app.exec<number>('return window.__qmKeysBench.bytes');
      return b1 === b2 ? b2 : undefined;
    }, 600_000);
    floodBytes += (await app.exec<number>('return window.__qmKeysBench.bytes')) - before;
  }
  keys('ctrl+d');

  // Ctrl+C into A: during a cat of the file, and into a cat that waits for input.
  await focus(a);
  const interrupt = async (command: string, after: number): Promise<number> => {
    type(command);
    keys('Return');
    await sleep(after);
    await app.exec('Object.assign(window.__qmKeysBench, { armed: true, prompt: 0, promptShown: 0 })');
    const t = Date.now();
    sendKey('ctrl+c');
    const shown = await waitFor(
      'the prompt after Ctrl+C',
      () => app.exec<number>('return window.__qmKeysBench.promptShown').then((v) => v || undefined),
      600_000,
    );
    await app.exec('window.__qmKeysBench.armed = false');
    await sleep(500);
    return shown - t;
  };
  const ctrlC: number[] = [];
  const ctrlCIdle: number[] = [];
  for (let round = 0; round < CTRL_C_ROUNDS; round++) {
    ctrlCIdle.push(await interrupt('cat', 500));
    ctrlC.push(await interrupt(`cat ${big}`, 1000 + Math.random() * 1000));
  }

  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(
    [
      `keys into pane B → bytes read from B's pseudo-terminal (load average ${load}):`,
      `  no flood:                         p50 ${ms(median(idle))}, p99 ${ms(percentile(idle, 99))} (${idle.length} keys)`,
      `  while A cats ${FILE_MB} MiB:            p50 ${ms(median(flood))}, p99 ${ms(percentile(flood, 99))}, max ${ms(Math.max(...flood))} (${flood.length} keys; ${(floodBytes / 1e6 / (floodMs / 1000)).toFixed(1)} MB/s drawn in A meanwhile)`,
      `  ratio flood/idle:                 p50 ${(median(flood) / median(idle)).toFixed(2)}, p99 ${(percentile(flood, 99) / percentile(idle, 99)).toFixed(2)}`,
      `Ctrl+C into pane A → A's prompt drawn:`,
      `  into a cat waiting for input:     ${ctrlCIdle.map((v) => v.toFixed(0)).join(', ')} ms, median ${ms(median(ctrlCIdle))}`,
      `  into a cat of ${FILE_MB} MiB:           ${ctrlC.map((v) => v.toFixed(0)).join(', ')} ms, median ${ms(median(ctrlC))}, max ${ms(Math.max(...ctrlC))}`,
    ].join('\n'),
  );
  expect(flood.length).toBeGreaterThanOrEqual(FLOOD_KEYS);
});
