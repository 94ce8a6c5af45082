// Starts the real program under WebKitWebDriver with fresh HOME and XDG folders,
// and gives the tests a handle to run scripts in its windows, press keys, switch
// windows and take screenshots.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { Key, WebDriverSession } from './webdriver';

export { Key };

const binary = process.env.QM_BINARY ?? path.resolve(__dirname, '../../build/quillmere');
// The program with test-only commands in front of its dispatch.
export const testHostBinary = path.join(path.dirname(binary), 'tests/host_app/qm_test_host_app');
// Sends a window what a window manager sends when its close button is clicked.
const wmCloseBinary = path.join(path.dirname(binary), 'tests/host_app/qm_wm_close');

export interface StartOptions {
  // Reuse the folders of an earlier run (to see what it left behind).
  home?: string;
  env?: Record<string, string>;
  binary?: string;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const port = (srv.address() as net.AddressInfo).port;
      srv.close(() => resolve(port));
    });
  });
}

// Polls until the probe gives a value. The time-out only ends a test that would
// otherwise hang: it is many times what the slowest wait takes on a loaded
// two-core machine (a shell's first prompt, a few seconds), never a speed check.
async function waitFor<T>(what: string, probe: () => Promise<T | undefined> | T | undefined, ms = 30_000): Promise<T> {
  const end = Date.now() + ms;
  let lastError: unknown;
  while (Date.now() < end) {
    try {
      const v = await probe();
      if (v !== undefined && v !== false) return v as T;
    } catch (e) {
      lastError = e;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${String(lastError)}` : ''}`);
}

export { waitFor };

function childPids(pid: number | undefined): number[] {
  if (pid === undefined) return [];
  try {
    return execFileSync('pgrep', ['-P', String(pid)]).toString().trim().split('\n').filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

function descendants(pid: number): number[] {
  const found: number[] = [];
  const queue = [pid];
  while (queue.length > 0) {
    for (const child of childPids(queue.shift())) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

// Still running: neither gone nor a zombie waiting to be reaped.
function running(pid: number): boolean {
  try {
    return !/^\d+ \(.*\) Z/s.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

function killQuietly(pid: number): void {
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // already ended
  }
}

export function freshHome(): string {
  const home = mkdtempSync(path.join(os.tmpdir(), 'qm-e2e-'));
  for (const d of ['.config', '.local/share', '.cache']) mkdirSync(path.join(home, d), { recursive: true });
  return home;
}

export class App {
  private output = '';

  private constructor(
    readonly home: string,
    readonly driver: ChildProcess,
    readonly session: WebDriverSession,
  ) {}

  static async start(opts: StartOptions = {}): Promise<App> {
    try {
      return await App.startOnce(opts, 25_000);
    } catch (e) {
      if (!(e instanceof StartTimedOut)) throw e;
      // Now and then the display server accepts a new client and never reads
      // its first request, so the program hangs opening the display before any
      // of its own code runs. A second start gets through.
      return App.startOnce(opts, 45_000);
    }
  }

  private static async startOnce(opts: StartOptions, sessionTimeoutMs: number): Promise<App> {
    const home = opts.home ?? freshHome();
    const port = await freePort();
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      // Every page draws its terminals with WebGL; a shader cache written by a web
      // process that is still ending would race the removal of the home folder.
      MESA_SHADER_CACHE_DISABLE: 'true',
      // Every main window starts a shell; one that saves its history as the
      // program ends would race the removal of the home folder too.
      HISTFILE: '/dev/null',
      // No session bus here: GTK's dialogs keep their settings in memory.
      GSETTINGS_BACKEND: 'memory',
      ...opts.env,
    };
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    driver.stdout!.on('data', (d) => (output += d));
    driver.stderr!.on('data', (d) => (output += d));
    const base = `http://127.0.0.1:${port}`;
    let session: WebDriverSession;
    try {
      await waitFor('WebKitWebDriver', async () => {
        const r = await fetch(`${base}/status`);
        return r.ok ? true : undefined;
      });
      session = await WebDriverSession.create(
        base,
        { 'webkitgtk:browserOptions': { binary: opts.binary ?? binary, args: ['--automation'] } },
        sessionTimeoutMs,
      );
    } catch (e) {
      // A start that fails leaves nothing running: neither a program the driver
      // launched nor the driver.
      for (const pid of childPids(driver.pid)) for (const p of [pid, ...descendants(pid)]) killQuietly(p);
      driver.kill('SIGKILL');
      if (opts.home === undefined) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      throw e instanceof Error && e.name === 'TimeoutError' ? new StartTimedOut(e.message) : e;
    }
    const app = new App(home, driver, session);
    app.output = output;
    driver.stdout!.on('data', (d) => (app.output += d));
    driver.stderr!.on('data', (d) => (app.output += d));
    // The page's own script has run once the label is there and the document is complete.
    try {
      await waitFor('the page', () => app.exec<boolean>('return document.readyState === "complete"'));
    } catch (e) {
      await app.quit({ keepHome: opts.home !== undefined });
      throw e;
    }
    return app;
  }

  // What the driver and the program wrote to their standard output and error.
  get log(): string {
    return this.output;
  }

  // The program's process id (the driver's child).
  get pid(): number | undefined {
    try {
      const out = execFileSync('pgrep', ['-P', String(this.driver.pid)]).toString().trim();
      return out ? Number(out.split('\n')[0]) : undefined;
    } catch {
      return undefined;
    }
  }

  /** The program's web processes (where its pages run), by process id. */
  webProcesses(): number[] {
    const pid = this.pid;
    if (pid === undefined) return [];
    return descendants(pid).filter((p) => {
      try {
        return readFileSync(`/proc/${p}/comm`, 'utf8').trim().startsWith('WebKitWebProces');
      } catch {
        return false; // gone meanwhile
      }
    });
  }

  // Runs a function body in the current window's page; `arguments` holds args.
  async exec<T>(script: string, ...args: unknown[]): Promise<T> {
    return (await this.session.call('POST', '/execute/sync', { script, args })) as T;
  }

  // Runs an async function body in the page and gives what it resolves to.
  async run<T>(body: string, ...args: unknown[]): Promise<T> {
    const script =
      `const done = arguments[arguments.length - 1];` +
      `(async (...a) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))` +
      `.then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: e instanceof Error ? e.message : e }));`;
    const r = (await this.session.call('POST', '/execute/async', { script, args })) as {
      ok: boolean;
      v?: T;
      e?: unknown;
    };
    if (!r.ok) throw new PageError(r.e);
    return r.v as T;
  }

  // Calls a command through the page's host client, as the front end does;
  // a rejection throws PageError carrying the rejected value.
  async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.run<T>('return await window.__qm.invoke(arguments[0], arguments[1]);', cmd, args);
  }

  // The rejection value of a command that must fail.
  async invokeError(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    try {
      await this.invoke(cmd, args);
    } catch (e) {
      if (e instanceof PageError) return e.value;
      throw e;
    }
    throw new Error(`${cmd} succeeded`);
  }

  // Presses a chord such as [Key.Control, '='] (all down, then all up in reverse).
  async chord(...keys: string[]): Promise<void> {
    const actions = [
      ...keys.map((value) => ({ type: 'keyDown', value })),
      ...[...keys].reverse().map((value) => ({ type: 'keyUp', value })),
    ];
    await this.session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  // Types text key by key.
  async type(text: string): Promise<void> {
    const actions = [...text].flatMap((value) => [
      { type: 'keyDown', value },
      { type: 'keyUp', value },
    ]);
    await this.session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async windowHandles(): Promise<string[]> {
    return (await this.session.call('GET', '/window/handles')) as string[];
  }

  async switchTo(handle: string): Promise<void> {
    await this.session.call('POST', '/window', { handle });
  }

  // Switches to the window whose page carries this label.
  async switchToLabel(label: string): Promise<void> {
    await waitFor(`window ${label}`, async () => {
      for (const h of await this.windowHandles()) {
        await this.switchTo(h);
        if ((await this.exec<string>('return window.__qmWindowLabel')) === label) return true;
      }
      return undefined;
    });
  }

  async screenshot(): Promise<Buffer> {
    return Buffer.from((await this.session.call('GET', '/screenshot')) as string, 'base64');
  }

  // A PNG of the first element of the current window that the CSS selector finds,
  // scrolled into view and cut out of the window's screenshot.
  async elementScreenshot(selector: string): Promise<Buffer> {
    const r = await this.exec<{ x: number; y: number; w: number; h: number } | null>(
      `const el = document.querySelector(arguments[0]);
       if (!el) return null;
       el.scrollIntoView({ block: 'center' });
       const b = el.getBoundingClientRect(), k = window.devicePixelRatio;
       return { x: Math.round(b.left * k), y: Math.round(b.top * k), w: Math.round(b.width * k), h: Math.round(b.height * k) };`,
      selector,
    );
    if (!r) throw new Error(`no element ${selector}`);
    const full = await this.screenshot();
    return execFileSync('convert', ['png:-', '-crop', `${r.w}x${r.h}+${r.x}+${r.y}`, '+repage', 'png:-'], { input: full });
  }

  // X window ids of the program's visible top-level windows.
  xWindows(): string[] {
    const pid = this.pid;
    if (!pid) return [];
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)])
        .toString()
        .trim()
        .split('\n')
        .filter(Boolean);
    } catch {
      return [];
    }
  }

  // The X window of the program's window with this label (the host gives each
  // window its label as its role).
  xWindowOf(label: string): string | undefined {
    return this.xWindows().find((w) => xRole(w) === label);
  }

  // The program's open dialogs.
  xDialogs(): string[] {
    return this.xWindows().filter((w) => {
      try {
        return xprop(w, '_NET_WM_WINDOW_TYPE').includes('_NET_WM_WINDOW_TYPE_DIALOG');
      } catch {
        return false;
      }
    });
  }

  // Clicks the close button of the window with this label, as far as the
  // program can tell.
  wmClose(label: string): void {
    const win = this.xWindowOf(label);
    if (!win) throw new Error(`no X window for ${label}`);
    execFileSync(wmCloseBinary, [win]);
  }

  // The labels of the program's windows, asked from the current window's page.
  async labels(): Promise<string[]> {
    return this.invoke<string[]>('plugin:window|get_all_windows');
  }

  // Waits until the program has ended; its exit is seen from the driver's side.
  async waitForExit(ms = 15_000): Promise<void> {
    await waitFor('the program to end', () => (this.pid === undefined ? true : undefined), ms);
  }

  async quit(opts: { keepHome?: boolean } = {}): Promise<void> {
    const pid = this.pid;
    // The program and what it started (web processes, shells), taken while
    // they are still its children.
    const processes = pid === undefined ? [] : [pid, ...descendants(pid)];
    try {
      await this.session.delete();
    } catch {
      // the program may be gone already
    }
    // Whatever the driver did, neither it nor the program outlives the test.
    for (const p of processes) killQuietly(p);
    const exited = new Promise((r) => (this.driver.exitCode !== null ? r(null) : this.driver.once('exit', r)));
    this.driver.kill('SIGTERM');
    const timer = setTimeout(() => this.driver.kill('SIGKILL'), 5_000);
    await exited;
    clearTimeout(timer);
    // A web process writes into the home folder until it has ended.
    await waitFor('the program\'s processes to end', () => (processes.some(running) ? undefined : true), 10_000).catch(() => undefined);
    if (!opts.keepHome) rmSync(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

// The program did not come up under the driver in time.
class StartTimedOut extends Error {}

export class PageError extends Error {
  constructor(readonly value: unknown) {
    super(typeof value === 'string' ? value : JSON.stringify(value));
  }
}

export function xprop(windowId: string, ...props: string[]): string {
  return execFileSync('xprop', ['-id', windowId, ...props]).toString();
}

function xRole(windowId: string): string | undefined {
  try {
    const m = /WM_WINDOW_ROLE\(STRING\) = "(.*)"/.exec(xprop(windowId, 'WM_WINDOW_ROLE'));
    return m ? m[1] : undefined;
  } catch {
    return undefined;
  }
}

// Runs xdotool with the arguments (keys, typing, focus).
export function xdotool(...args: string[]): string {
  return execFileSync('xdotool', args).toString();
}

// Puts the text on the X clipboard, owned by xclip until the owner is killed;
// gives the owner once the clipboard answers with the text.
export async function ownClipboard(text: string): Promise<ChildProcess> {
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard'], { stdio: ['pipe', 'ignore', 'ignore'] });
  owner.stdin!.end(text);
  const held = () => {
    try {
      return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString() === text;
    } catch {
      return false;
    }
  };
  await waitFor('the clipboard', () => held() || undefined).catch(() => undefined);
  return owner;
}

export function readText(p: string): string {
  return readFileSync(p, 'utf8');
}

// Threads of the program with this name, as /proc shows them.
export function threadsNamed(pid: number, name: string): number {
  let n = 0;
  for (const t of readdirSync(`/proc/${pid}/task`)) {
    try {
      if (readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim() === name) n++;
    } catch {
      // the thread ended while we looked
    }
  }
  return n;
}
