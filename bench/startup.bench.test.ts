// Launch to the first shell reading its start-up file, against the same host
// layer showing an empty page (launch to the page's first script), launched
// alternately in one run. Every launch gets fresh HOME and XDG folders; the
// shell's ~/.bashrc writes the wall-clock time it was read.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, expect, test } from 'vitest';

import { freshHome } from '../tests/e2e/harness';
import { descendants } from './xscreen';

const binary = process.env.QM_BINARY ?? path.resolve(__dirname, '../build/quillmere');
const bareBinary = path.join(path.dirname(binary), 'bench/bare_window_bench');
const RUNS = Number(process.env.QM_STARTUP_RUNS ?? 7);
const TIMEOUT_MS = 30_000;

// Wall-clock milliseconds with sub-millisecond precision, the clock bash's
// $EPOCHREALTIME and the reference's stamp read.
const wallMs = (): number => performance.timeOrigin + performance.now();
const sleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));

// The Mesa shader cache is kept across launches, as a user's is; everything
// else starts empty.
const shaderCache = mkdtempSync(path.join(os.tmpdir(), 'qm-bench-shaders-'));
afterAll(() => rmSync(shaderCache, { recursive: true, force: true }));

// A fresh home whose start-up file tells when the shell read it.
function homeWithStamp(): string {
  const home = freshHome();
  writeFileSync(path.join(home, '.bashrc'), 'printf "%s\\n" "$EPOCHREALTIME" > "$HOME/rc-read"\n');
  return home;
}

// Launches one program and waits for `done` to give a wall-clock time; returns
// the milliseconds from launch, and ends the program and all it started.
async function launch(file: string, done: (home: string, stdout: string) => number | undefined): Promise<number> {
  const home = homeWithStamp();
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    MESA_SHADER_CACHE_DIR: shaderCache,
    SHELL: '/bin/bash',
    HISTFILE: '/dev/null',
    GSETTINGS_BACKEND: 'memory',
  };
  let stdout = '';
  let stderr = '';
  const start = wallMs();
  const child = spawn(file, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout!.on('data', (d) => (stdout += d));
  child.stderr!.on('data', (d) => (stderr = (stderr + d).slice(-2000)));
  try {
    const end = Date.now() + TIMEOUT_MS;
    for (;;) {
      const at = done(home, stdout);
      if (at !== undefined) return at - start;
      if (Date.now() > end || child.exitCode !== null) {
        const how = child.exitCode !== null ? `ended with ${child.exitCode}` : `was not there after ${TIMEOUT_MS} ms`;
        throw new Error(`${path.basename(file)} ${how}; its standard error ends:\n${stderr}`);
      }
      await sleep(2);
    }
  } finally {
    for (const pid of [child.pid!, ...descendants(child.pid!)]) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r(null) : child.once('exit', r)));
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const shellRead = (home: string): number | undefined => {
  const file = path.join(home, 'rc-read');
  if (!existsSync(file)) return undefined;
  const text = readFileSync(file, 'utf8');
  return text.endsWith('\n') ? Number(text.trim()) * 1000 : undefined;
};

const pageShown = (_home: string, stdout: string): number | undefined => {
  const m = /^shown (\d+)$/m.exec(stdout);
  return m ? Number(m[1]) / 1000 : undefined;
};

// Now and then, in a display server that has served many clients (a whole
// benchmark run), a new client's connection is accepted and never answered: the
// program waits in XOpenDisplay before any of its own code runs (seen in both
// the program and the bare window, stacks taken while they hung). Such a
// launch measures nothing; it is counted, and launched again once.
let hungLaunches = 0;
async function launchAgainIfHung(file: string, done: (home: string, stdout: string) => number | undefined): Promise<number> {
  try {
    return await launch(file, done);
  } catch (e) {
    if (!(e instanceof Error && e.message.includes('was not there'))) throw e;
    hungLaunches++;
    return launch(file, done);
  }
}

const median = (v: number[]): number => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

test('launch to the first shell reading its start-up file, against a bare window', async () => {
  const load = os.loadavg().map((l) => l.toFixed(2)).join(' ');
  // One of each first, unmeasured: the executables' pages and the shader cache warm.
  await launchAgainIfHung(bareBinary, pageShown);
  await launchAgainIfHung(binary, shellRead);
  const app: number[] = [];
  const bare: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    bare.push(await launchAgainIfHung(bareBinary, pageShown));
    app.push(await launchAgainIfHung(binary, shellRead));
  }
  const a = median(app);
  const b = median(bare);
  const list = (v: number[]): string => v.map((x) => x.toFixed(0)).join(' ');
  console.log(
    `start-up (load ${load}): launch -> first shell reads its start-up file: median ${a.toFixed(0)} ms [${list(app)}]; ` +
      `bare window's empty page shown: median ${b.toFixed(0)} ms [${list(bare)}]; ratio ${(a / b).toFixed(2)}` +
      (hungLaunches > 0 ? `; ${hungLaunches} launch(es) hung opening the display and were made again` : ''),
  );
  expect(a).toBeGreaterThan(0);
});
