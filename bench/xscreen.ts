// What the screen benchmarks share: the key-to-glyph probe (XTest keys and the
// screen's pixels), the host layer's bare window as a reference, placing X
// windows, and the CPU time of a program with every process it started.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

import { freshHome, waitFor, xdotool } from '../tests/e2e/harness';

const binary = process.env.QM_BINARY ?? path.resolve(__dirname, '../build/quillmere');
const benchDir = path.join(path.dirname(binary), 'bench');

export const sleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** One glyph_probe process: a key's time to the screen, in milliseconds. */
export class GlyphProbe {
  private readonly child: ChildProcess;
  private readonly lines: string[] = [];
  private waiting: ((line: string) => void) | null = null;

  constructor() {
    this.child = spawn(path.join(benchDir, 'glyph_probe'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
    readline.createInterface({ input: this.child.stdout! }).on('line', (line) => {
      if (this.waiting) {
        const w = this.waiting;
        this.waiting = null;
        w(line);
      } else this.lines.push(line);
    });
  }

  private ask(command: string): Promise<string> {
    this.child.stdin!.write(`${command}\n`);
    return new Promise((resolve) => {
      const queued = this.lines.shift();
      if (queued !== undefined) resolve(queued);
      else this.waiting = resolve;
    });
  }

  /** Presses `key` and times it until the rectangle of the screen changes; null on a timeout. */
  async keyToChange(rect: Rect, key: string, timeoutMs = 5000): Promise<number | null> {
    const r = (v: number): number => Math.round(v);
    const answer = await this.ask(`probe ${r(rect.x)} ${r(rect.y)} ${Math.max(1, r(rect.w))} ${Math.max(1, r(rect.h))} ${key} ${timeoutMs}`);
    if (answer === 'timeout') return null;
    const micros = Number(answer);
    if (!Number.isFinite(micros)) throw new Error(`glyph_probe: ${answer}`);
    return micros / 1000;
  }

  async key(key: string): Promise<void> {
    const answer = await this.ask(`key ${key}`);
    if (answer !== 'ok') throw new Error(`glyph_probe: ${answer}`);
  }

  end(): void {
    this.child.stdin!.end();
  }
}

/** Where the bare window's textarea draws its text, in page pixels. */
export interface TextareaGeometry {
  x: number;
  y: number;
  cw: number;
  lh: number;
}

/** The host layer's bare window showing one focused textarea. */
export class BareWindow {
  private constructor(
    readonly child: ChildProcess,
    readonly home: string,
    readonly xid: string,
    readonly geometry: TextareaGeometry,
  ) {}

  static async start(): Promise<BareWindow> {
    const home = freshHome();
    const child = spawn(path.join(benchDir, 'bare_window_bench'), ['--textarea'], {
      env: {
        ...process.env,
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, '.config'),
        XDG_DATA_HOME: path.join(home, '.local/share'),
        XDG_CACHE_HOME: path.join(home, '.cache'),
        MESA_SHADER_CACHE_DISABLE: 'true',
        GSETTINGS_BACKEND: 'memory',
      },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    child.stdout!.on('data', (d) => (out += d));
    const geometry = await waitFor(
      'the bare window\'s textarea',
      () => {
        const m = /^textarea (.*)$/m.exec(out);
        return m ? (JSON.parse(m[1]) as TextareaGeometry) : undefined;
      },
      30_000,
    );
    const xid = await waitFor('the bare window', () => xWindowsOf(child.pid!)[0]);
    return new BareWindow(child, home, xid, geometry);
  }

  pids(): number[] {
    return [this.child.pid!, ...descendants(this.child.pid!)];
  }

  async quit(): Promise<void> {
    for (const pid of this.pids()) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // gone
      }
    }
    await new Promise((r) => (this.child.exitCode !== null || this.child.signalCode !== null ? r(null) : this.child.once('exit', r)));
    rmSync(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

export function xWindowsOf(pid: number): string[] {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]).toString().trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

/** Puts an X window at a place and size of the screen (there is no window manager). */
export function place(xid: string, x: number, y: number, w?: number, h?: number): void {
  if (w !== undefined && h !== undefined) xdotool('windowsize', '--sync', xid, String(w), String(h));
  xdotool('windowmove', '--sync', xid, String(x), String(y));
}

/** Beyond the screen's right edge: mapped, drawn, but not in the way. */
export function putAside(xid: string): void {
  xdotool('windowmove', xid, '4000', '0');
}

export function focusWindow(xid: string): void {
  xdotool('windowraise', xid);
  xdotool('windowfocus', '--sync', xid);
}

export function descendants(pid: number): number[] {
  const found: number[] = [];
  const queue = [pid];
  while (queue.length > 0) {
    let children: number[] = [];
    try {
      children = execFileSync('pgrep', ['-P', String(queue.shift())]).toString().trim().split('\n').filter(Boolean).map(Number);
    } catch {
      // none
    }
    found.push(...children);
    queue.push(...children);
  }
  return found;
}

const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

/** CPU seconds (user and system) the processes have used so far. */
export function cpuSeconds(pids: number[]): number {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      // Fields after the command name, which may hold blanks.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // ended meanwhile
    }
  }
  return ticks / TICKS_PER_SECOND;
}

/** The share of one core the processes used over `ms`. */
export async function cpuShare(pids: () => number[], ms: number): Promise<number> {
  const procs = pids();
  const before = cpuSeconds(procs);
  const t0 = performance.now();
  await sleep(ms);
  const used = cpuSeconds(procs) - before;
  return used / ((performance.now() - t0) / 1000);
}

export const loadAverage = (): string => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
export const median = (v: number[]): number => [...v].sort((x, y) => x - y)[Math.floor(v.length / 2)];
export const percentile = (v: number[], p: number): number =>
  [...v].sort((x, y) => x - y)[Math.min(v.length - 1, Math.max(0, Math.ceil((p / 100) * v.length) - 1))];
