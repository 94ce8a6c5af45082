// Test support for the window controllers: fakes of the host's windows and of the
// pieces a window is built from, and a stand-in core that keeps panes and the
// hand-off store the way the native side does, on top of the fake host.

import type { HeadlessRig } from '../core/headlessRig';
import { defaultConfig, defaultSettings } from '../model/settings';
import type { FakeHost } from '../host/fakeHost';
import { App } from './mainWindow';
import type {
  BackgroundPanelDeps,
  BackgroundPanelPiece,
  EditorPiece,
  FileTreePiece,
  RemoteBridgeDeps,
  RemoteBridgePiece,
  SettingsWindowDeps,
  SettingsWindowPiece,
} from './pieces';
import type { CloseRequest, WindowHost, WindowOptions } from './windowHost';

const tick = (): Promise<void> => new Promise((r) => setTimeout(r, 0));

/** Lets every pending request and answer run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 8; i++) await tick();
}

/** The host's windows as one page sees them; `log` records what the page asked. */
export class FakeWindow implements WindowHost {
  labelText = 'main';
  log: string[] = [];
  created: [string, WindowOptions][] = [];
  /** Labels of the other windows that exist. */
  existing = new Set<string>();
  createFailure: string | null = null;
  questions: string[] = [];
  private answers: ((yes: boolean) => void)[] = [];
  private closeHandler: ((request: CloseRequest) => void | Promise<void>) | null = null;

  label(): string {
    return this.labelText;
  }
  /** While set, each window creation waits here until the test lets it go. */
  heldCreates: (() => void)[] | null = null;

  async createWindow(label: string, options: WindowOptions): Promise<void> {
    if (this.heldCreates) await new Promise<void>((resolve) => this.heldCreates!.push(resolve));
    if (this.createFailure !== null) throw this.createFailure;
    this.created.push([label, options]);
    this.existing.add(label);
  }
  async windowExists(label: string): Promise<boolean> {
    return this.existing.has(label);
  }
  async closeWindow(label: string): Promise<void> {
    this.log.push(`close ${label}`);
  }
  async destroyCurrent(): Promise<void> {
    this.log.push('destroy');
  }
  // The host's close request: the page's handler runs, then the window goes unless it was kept.
  async closeCurrent(): Promise<void> {
    this.log.push('close request');
    let kept = false;
    await this.closeHandler?.({ preventDefault: () => (kept = true) });
    if (!kept) this.log.push('destroy');
  }
  async onCloseRequested(handler: (request: CloseRequest) => void | Promise<void>): Promise<unknown> {
    this.closeHandler = handler;
    return () => undefined;
  }
  confirm(message: string): Promise<boolean> {
    this.questions.push(message);
    return new Promise((resolve) => this.answers.push(resolve));
  }
  answer(yes: boolean): void {
    this.answers.shift()!(yes);
  }
}

/** The file sidebar; `calls` records what the window asked of it. */
export class FakeTree implements FileTreePiece {
  el = document.createElement('aside');
  isOpen = false;
  isFocused = false;
  calls: unknown[][] = [];
  /** The keys it takes while focused. */
  ownKeys = new Set(['j', 'k', 'Enter', 'Escape']);
  open(key: string | null, cwd: string | null): void {
    this.calls.push(['open', key, cwd]);
    this.isOpen = this.isFocused = true;
  }
  close(): void {
    this.calls.push(['close']);
    this.isOpen = this.isFocused = false;
  }
  focus(): void {
    this.calls.push(['focus']);
    this.isFocused = true;
  }
  follow(key: string | null, cwd: string | null): void {
    this.calls.push(['follow', key, cwd]);
  }
  forget(key: string): void {
    this.calls.push(['forget', key]);
  }
  handleKey(e: KeyboardEvent): boolean {
    if (e.ctrlKey || e.altKey || e.metaKey || !this.ownKeys.has(e.key)) return false;
    this.calls.push(['key', e.key]);
    return true;
  }
  /** The panes it was told to forget, in order. */
  get forgotten(): unknown[] {
    return this.calls.filter((c) => c[0] === 'forget').map((c) => c[1]);
  }
}

export class FakeEditor implements EditorPiece {
  el = document.createElement('section');
  isOpen = false;
  isFocused = false;
  hasFiles = false;
  unsavedCount = 0;
  calls: unknown[][] = [];
  open(): void {
    this.calls.push(['open']);
    this.isOpen = this.isFocused = true;
  }
  close(): void {
    this.calls.push(['close']);
    this.isOpen = this.isFocused = false;
  }
  focus(): void {
    this.calls.push(['focus']);
    this.isFocused = true;
  }
  selectAll(): void {
    this.calls.push(['selectAll']);
  }
  setFontSize(px: number): void {
    this.calls.push(['font', px]);
  }
  async openFile(path: string): Promise<void> {
    this.calls.push(['openFile', path]);
  }
}

export class FakeRemote implements RemoteBridgePiece {
  indicator = document.createElement('button');
  isPromptOpen = false;
  isEnabled = false;
  /** What handleKey reports while the prompt is open. */
  takesKeys = true;
  keys: string[] = [];
  publishes = 0;
  constructor(readonly deps: RemoteBridgeDeps) {}
  async start(): Promise<void> {}
  publish(): void {
    this.publishes++;
  }
  handleKey(e: KeyboardEvent): boolean {
    this.keys.push(e.key);
    return this.takesKeys;
  }
}

export class FakeSettingsWindow implements SettingsWindowPiece {
  isOpen = false;
  opened: (string | undefined)[] = [];
  constructor(readonly deps: SettingsWindowDeps) {}
  open(section?: string): void {
    this.opened.push(section);
    this.isOpen = true;
  }
  close(): void {
    this.isOpen = false;
  }
}

/** The backgrounded-pane list: takes every key while open. */
export class FakePanel implements BackgroundPanelPiece {
  indicator = document.createElement('button');
  isOpen = false;
  keys: string[] = [];
  updates = 0;
  constructor(readonly deps: BackgroundPanelDeps) {}
  update(): void {
    this.updates++;
  }
  open(): void {
    this.isOpen = true;
  }
  close(): void {
    this.isOpen = false;
  }
  handleKey(e: KeyboardEvent): boolean {
    this.keys.push(e.key);
    return this.isOpen;
  }
}

/** Sends an event the core emits to every listener of it in this page. */
export function emitEvent(host: FakeHost, event: string, payload: unknown): void {
  for (const p of host.posted) {
    if (p.cmd !== 'plugin:event|listen' || p.args.event !== event) continue;
    host.send((p.args.handler as { __qmChannel: number }).__qmChannel, { event, id: 1, payload });
  }
}

/** Answers a test holds back: how many wait, and letting the oldest go. */
export interface Held {
  readonly count: number;
  release(): void;
}

/** A rejection the stand-in core gives for one command, or a held answer. */
export type CoreOverride = (args: Record<string, unknown>) => unknown;

/**
 * Answers the pane and hand-off commands as the core does: spawned panes get
 * "pane-1", "pane-2", …; close_pty ends a pane; attach_pty refuses a pane that
 * is not running; the hand-off store keeps one text per pane until taken.
 */
export class FakeCore {
  running = new Set<string>();
  handoff = new Map<string, string>();
  overrides = new Map<string, CoreOverride>();
  /** The output channel each pane writes to, as its last spawn or attach set it. */
  channels = new Map<string, number>();
  private spawned = 0;
  private listenId = 0;

  constructor(readonly host: FakeHost) {
    host.answer = (cmd, args) => this.answer(cmd, args);
  }

  private answer(cmd: string, args: Record<string, unknown>): unknown {
    const override = this.overrides.get(cmd);
    return override ? override(args) : this.answerAsCore(cmd, args);
  }

  /**
   * Holds each answer to one command until the test lets it go; the answer is
   * then worked out as the core would at that moment.
   */
  hold(cmd: string): Held {
    const waiting: (() => void)[] = [];
    this.overrides.set(cmd, (args) => new Promise((resolve) => waiting.push(() => resolve(this.answerAsCore(cmd, args)))));
    return {
      get count() {
        return waiting.length;
      },
      release: () => waiting.shift()!(),
    };
  }

  private answerAsCore(cmd: string, args: Record<string, unknown>): unknown {
    const id = args.paneId as string;
    switch (cmd) {
      case 'spawn_pty': {
        const pane = `pane-${++this.spawned}`;
        this.running.add(pane);
        this.channels.set(pane, channelOf(args.onOutput));
        return pane;
      }
      case 'close_pty':
        this.running.delete(id);
        return null;
      case 'attach_pty':
        if (!this.running.has(id)) return { reject: `pane not found: ${id}` };
        this.channels.set(id, channelOf(args.onOutput));
        return null;
      case 'stash_handoff':
        this.handoff.set(id, args.data as string);
        return null;
      case 'take_handoff': {
        const text = this.handoff.get(id) ?? null;
        this.handoff.delete(id);
        return text;
      }
      case 'plugin:event|listen':
        return ++this.listenId;
      default:
        return null;
    }
  }

  /** The pane ids of one command's requests, in order. */
  paneIds(cmd: string): unknown[] {
    return this.host.calls(cmd).map((a) => a.paneId);
  }

  /** Sends an event the core emits to every listener of it in this page. */
  emit(event: string, payload: unknown): void {
    emitEvent(this.host, event, payload);
  }

  /** Sends output bytes from the pane to the window that has its channel. */
  output(paneId: string, text: string): void {
    const channel = this.channels.get(paneId);
    if (channel === undefined) throw new Error(`no output channel for ${paneId}`);
    this.host.send(channel, new TextEncoder().encode(text));
  }
}

function channelOf(ref: unknown): number {
  return (ref as { __qmChannel: number }).__qmChannel;
}

export function press(
  target: EventTarget,
  key: string,
  mods: Partial<Pick<KeyboardEvent, 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey'>> = {},
): KeyboardEvent {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
  target.dispatchEvent(e);
  return e;
}

/** The prefix chord (Ctrl+A), then a key. */
export function prefixThen(key: string, mods: Parameters<typeof press>[2] = {}): void {
  press(document.body, 'a', { ctrlKey: true });
  press(document.body, key, mods);
}

/** One main window on the fakes, with panes on the headless terminal and the real backgrounded-pane list. */
export interface MainWindowRig {
  app: App;
  win: FakeWindow;
  core: FakeCore;
  tree: FakeTree;
  remote: FakeRemote;
}

export function mainWindowRig(host: FakeHost, rig: HeadlessRig, label = 'main'): MainWindowRig {
  const win = new FakeWindow();
  win.labelText = label;
  const core = new FakeCore(host);
  const tree = new FakeTree();
  let remote: FakeRemote | undefined;
  const app = new App(document.getElementById('app')!, defaultConfig(), defaultSettings(), null, {
    window: win,
    pane: rig.deps,
    pieces: {
      fileTree: () => tree,
      editor: () => new FakeEditor(),
      remoteBridge: (deps) => (remote = new FakeRemote(deps)),
      settingsWindow: (deps) => new FakeSettingsWindow(deps),
    },
  });
  return { app, win, core, tree, remote: remote! };
}
