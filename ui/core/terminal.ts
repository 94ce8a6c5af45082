// One terminal widget bound to one native pane: it spawns a shell or takes over a
// pane another window handed on, writes the pane's output into the widget, sends
// the user's input back, reports the grid size, follows the shell's folder
// (OSC 7) and passes on the shell's own commands (OSC 5170).

import { FitAddon } from '@xterm/addon-fit';
import { SerializeAddon } from '@xterm/addon-serialize';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { WebglAddon } from '@xterm/addon-webgl';
import { Terminal, type ITheme } from '@xterm/xterm';

import * as native from '../host/nativeCommands';
import { ByteRing } from './byteRing';
import { commandText } from '../model/commandKey';
import { CursorBlinkTimeout } from './cursorBlink';
import { answersKey } from './echoDraw';
import { keepFollowingOutput } from './followOutput';
import { PromptLine } from '../model/promptLine';
import { defaultColorVars } from '../model/palettes';
import { capTitle } from '../model/paneTitle';
import { FloodPace } from './floodPace';
import { followPrimarySelection, type PrimarySelection } from './primarySelection';
import { useWebglRenderer } from './rendererChoice';
import { spawnOptions, type PaneConfig, type PaneCreateOptions } from '../model/spawnOptions';
import { drawWaitingNow, gateRedraws, skipEmptySelectionRedraws } from './widgetFrames';
import { WidgetFeed } from './widgetFeed';

export type { PaneConfig, PaneCreateOptions };

export interface TerminalParts {
  term: Terminal;
  fit: Pick<FitAddon, 'fit'>;
  serialize: Pick<SerializeAddon, 'serialize'>;
}

/** A shell started ahead of its widget. */
export interface StartedShell {
  readonly cols: number;
  readonly rows: number;
  /** Settles as the spawn did. */
  readonly paneId: Promise<string>;
  /** The key the shell's own commands carry. */
  readonly commandKey: string;
  /** Hands the shell's output to the widget, starting with what came so far. */
  take(onOutput: (bytes: Uint8Array) => Promise<void>): void;
}

/** The native commands a pane uses. */
export type PaneCommands = Pick<typeof native, 'spawnPty' | 'attachPty' | 'writePty' | 'resizePty' | 'closePty'>;

/** Collaborators a pane is built with; the defaults are the real widget and the core. */
export interface PaneDeps {
  createTerminal?: (element: HTMLElement, config: PaneConfig) => TerminalParts;
  commands?: PaneCommands;
  /** The desktop's primary selection when absent. */
  primarySelection?: PrimarySelection;
}

// Size reports wait for the grid to settle: a window resize or a divider drag
// changes it many times a second, and each report makes the shell redraw.
const RESIZE_REPORT_DELAY_MS = 40;
const SCROLLBACK_LINES = 10_000;
// Room for the output on its way into the widget: about what the host lets a
// page hold unacknowledged; beyond it a chunk goes to the widget as it came.
const OUTPUT_RING_BYTES = 1024 * 1024;
// The preview looks for the last output line above the prompt, not through the
// whole scrollback.
const PREVIEW_LOOKBACK_ROWS = 200;
// A pane on its way to another window waits for what was sent to it before the
// move to be drawn, however long the page takes: bytes not yet drawn when its
// screen is serialised would be missing from the other window. Only a break of
// the message stream loses some of them for good; after one, the wait ends once
// the widget has had nothing to do for this long.
const DRAWN_IDLE_AFTER_BREAK_MS = 1000;
// The grid size that leads a hand-off text (see handoffText).
const HANDOFF_SIZE = /^\x1b\[8;(\d{1,4});(\d{1,4})t/;
// How long a notice stays over the pane: long enough to read a sentence.
const NOTICE_MS = 8000;
// The sequence shells read as Meta+Enter, for a line break inside a command.
const ESC_CR = new Uint8Array([0x1b, 0x0d]);

const OSC_CWD = 7;
const OSC_APP_COMMAND = 5170;

export function cssVar(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value === '' ? fallback : value;
}

// The ANSI colours in the order of their custom properties --ansi-0 to --ansi-15.
const ANSI_NAMES = [
  'black',
  'red',
  'green',
  'yellow',
  'blue',
  'magenta',
  'cyan',
  'white',
  'brightBlack',
  'brightRed',
  'brightGreen',
  'brightYellow',
  'brightBlue',
  'brightMagenta',
  'brightCyan',
  'brightWhite',
] as const;

/** The terminals' colours from the page's theme variables; the defaults where one is unset. */
export function terminalTheme(): ITheme {
  const defaults = defaultColorVars();
  const color = (name: string): string => cssVar(name, defaults[name]);
  const theme: ITheme = {
    background: color('--bg'),
    foreground: color('--fg'),
    cursor: color('--cursor'),
    cursorAccent: color('--bg'),
    selectionBackground: color('--selection'),
  };
  ANSI_NAMES.forEach((name, i) => (theme[name] = color(`--ansi-${i}`)));
  return theme;
}

export function createTerminal(element: HTMLElement, config: PaneConfig): TerminalParts {
  const term = new Terminal({
    fontFamily: config.fontFamily,
    fontSize: config.fontSize,
    cursorBlink: true,
    allowProposedApi: true,
    scrollback: SCROLLBACK_LINES,
    theme: terminalTheme(),
    macOptionIsMeta: true,
  });
  const fit = new FitAddon();
  const serialize = new SerializeAddon();
  term.loadAddon(fit);
  term.loadAddon(serialize);
  // The programs in a pane measure characters with the C library's wcwidth,
  // which gives emoji two cells; the widget's own table (Unicode 6) gives them
  // one, and every line holding one would draw out of step with the shell.
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = '11';
  term.open(element);
  skipEmptySelectionRedraws(term);
  // Where WebGL runs in software the DOM renderer, which repaints only the rows
  // that changed, draws faster (rendererChoice.ts).
  if (useWebglRenderer()) loadWebglRenderer(term);
  term.loadAddon(new CursorBlinkTimeout());
  return { term, fit, serialize };
}

// A widget whose drawing can be reached is drawn at a pace under a flood of
// output (floodPace.ts); null where it cannot.
function paceFloods(term: Terminal): FloodPace | null {
  let pace: FloodPace | null = null;
  const draw = gateRedraws(term, (start, end, rows) => pace?.request(start, end, rows));
  if (draw) pace = new FloodPace(draw);
  return pace;
}

function loadWebglRenderer(term: Terminal): void {
  try {
    const webgl = new WebglAddon();
    // Disposing the add-on hands drawing back to the DOM renderer.
    webgl.onContextLoss(() => webgl.dispose());
    term.loadAddon(webgl);
  } catch {
    // No WebGL here: the DOM renderer stays.
  }
}

const encoder = new TextEncoder();

export function utf8Encode(text: string): Uint8Array {
  return encoder.encode(text);
}

const utf8 = new TextDecoder('utf-8', { fatal: true });

// Percent-decodes a path. A stray "%" or bytes that are not UTF-8 leave the
// whole path as it came; "+" is a plus sign in a path, not a blank.
function decodePath(path: string): string {
  const bytes: number[] = [];
  for (let i = 0; i < path.length; ) {
    const c = path.charCodeAt(i);
    if (c === 0x25 /* % */) {
      const hex = path.slice(i + 1, i + 3);
      if (!/^[0-9A-Fa-f]{2}$/.test(hex)) return path;
      bytes.push(parseInt(hex, 16));
      i += 3;
      continue;
    }
    const cp = path.codePointAt(i)!;
    bytes.push(...encoder.encode(String.fromCodePoint(cp)));
    i += cp > 0xffff ? 2 : 1;
  }
  try {
    return utf8.decode(new Uint8Array(bytes));
  } catch {
    return path;
  }
}

/** The folder of an OSC 7 report ("file://" host path), or null when it names none. */
export function parseFileUrl(payload: string): string | null {
  const scheme = 'file://';
  if (!payload.startsWith(scheme)) return null;
  const rest = payload.slice(scheme.length);
  const slash = rest.indexOf('/');
  if (slash < 0) return null;
  return decodePath(rest.slice(slash));
}

// WebKitGTK hands over text its input method commits outside a composition (an
// emoji typed on an X keyboard, for one) as a key with key code 229, an input
// event of type "insertFromComposition" carrying the text, and a
// "compositionend" that no "compositionstart" opened. Left to the widget, the
// key makes it send whatever its helper textarea gained (the whole textarea
// when the editor has swapped a blank in it for a no-break space) and the lone
// end makes it send the textarea's tail once more from a stale start (a second
// copy, or half a surrogate pair: U+FFFD once encoded). Such text is taken
// from the input event, exactly once; compositions proper stay the widget's.
const IME_KEY_CODE = 229;

function takeCommittedText(el: HTMLElement, term: TerminalParts['term']): void {
  let composing = false;
  const capture = true;
  el.addEventListener('compositionstart', () => (composing = true), capture);
  el.addEventListener(
    'compositionend',
    (e) => {
      if (!composing) e.stopPropagation();
      composing = false;
    },
    capture,
  );
  el.addEventListener(
    'keydown',
    (e) => {
      if (!composing && e.keyCode === IME_KEY_CODE) e.stopPropagation();
    },
    capture,
  );
  el.addEventListener(
    'input',
    (e) => {
      const { inputType, data } = e as InputEvent;
      if (!composing && inputType === 'insertFromComposition' && data) term.input(data);
    },
    capture,
  );
}

function sizeText(n: number): string {
  if (n < 1024) return n === 1 ? '1 byte' : `${n} bytes`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KiB`;
  return `${(n / (1024 * 1024)).toFixed(1)} MiB`;
}

/** What a pane says when the core refuses its input: what was not sent, and why. */
export function refusedInputNotice(size: number, error: unknown): string {
  const why = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
  return `Input not sent (${sizeText(size)}): ${why}`;
}

export class TerminalPane {
  readonly el: HTMLDivElement;
  readonly term: Terminal;
  readonly fit: TerminalParts['fit'];
  readonly serializer: TerminalParts['serialize'];
  paneId: string | null = null;
  resizeTimer: ReturnType<typeof setTimeout> | null = null;
  lastCols = 0;
  lastRows = 0;
  disposed = false;
  onFocus: (() => void) | null = null;
  onAppCommand: ((text: string) => void) | null = null;
  onCwdChange: ((dir: string) => void) | null = null;
  currentCwd: string | null = null;
  currentTitle: string | null = null;
  /** The secret of the shell's own OSC 5170 commands; none known: every such sequence is ignored. */
  commandKey: string | null = null;

  private readonly commands: PaneCommands;
  // Output chunks written into the widget and not yet processed by it. Each
  // settles its channel message; all of them settle when the widget goes.
  private readonly pendingWrites = new Set<() => void>();
  private ring: ByteRing | null = null;
  /** Bytes of the current output channel the widget has processed (drawn). */
  drawnBytes = 0;
  /** When the user last typed into the pane (performance.now()); its answer is drawn at once. */
  private lastKeyAt = -Infinity;
  private readonly drawnWaiters = new Set<() => void>();
  private notice: HTMLDivElement | null = null;
  private stopFollowing: () => void = () => undefined;
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  private pace: FloodPace | null = null;
  private readonly feed = new WidgetFeed((bytes, done) => this.term.write(bytes, done));
  /** What the shell has on its command line, as far as this page can tell. */
  readonly promptLine = new PromptLine();

  private constructor(el: HTMLDivElement, parts: TerminalParts, commands: PaneCommands) {
    this.el = el;
    this.term = parts.term;
    this.fit = parts.fit;
    this.serializer = parts.serialize;
    this.commands = commands;
  }

  get id(): string | null {
    return this.paneId;
  }

  get cwd(): string | null {
    return this.currentCwd;
  }

  get title(): string | null {
    return this.currentTitle;
  }

  /** Whether a flood of output has the widget drawn less often than every frame now. */
  get paced(): boolean {
    return this.pace?.paced ?? false;
  }

  /** Builds the element and the widget with every handler; no native pane yet. */
  static mount(config: PaneConfig, deps: PaneDeps = {}): TerminalPane {
    const el = document.createElement('div');
    el.className = 'pane';
    const parts = (deps.createTerminal ?? createTerminal)(el, config);
    const pane = new TerminalPane(el, parts, deps.commands ?? native);
    const { term } = parts;

    term.parser.registerOscHandler(OSC_CWD, (data) => {
      pane.promptLine.onPrompt();
      const dir = parseFileUrl(data);
      if (dir !== null && dir !== pane.currentCwd) {
        pane.currentCwd = dir;
        if (!pane.disposed) pane.onCwdChange?.(dir);
      }
      return true;
    });
    // Only the pane's own shell knows its key; the same escape in anything
    // else it shows (a file, a remote session) is swallowed unseen.
    term.parser.registerOscHandler(OSC_APP_COMMAND, (data) => {
      const text = commandText(data, pane.commandKey);
      if (text !== null && !pane.disposed) pane.onAppCommand?.(text.trim());
      return true;
    });
    term.onTitleChange((title) => {
      const trimmed = capTitle(title.trim());
      pane.currentTitle = trimmed === '' ? null : trimmed;
    });
    el.addEventListener('focusin', () => {
      if (!pane.disposed) pane.onFocus?.();
    });
    takeCommittedText(el, term);
    pane.pace = paceFloods(term);
    pane.stopFollowing = keepFollowingOutput(el, term);
    followPrimarySelection(el, term, deps.primarySelection);
    term.attachCustomKeyEventHandler((event) => pane.filterKey(event));
    term.onData((data) => {
      pane.lastKeyAt = performance.now();
      pane.sendText(data);
    });
    // onBinary (mouse reports in the default X10 encoding) is not forwarded.

    pane.safeFit();
    pane.lastCols = term.cols;
    pane.lastRows = term.rows;
    return pane;
  }

  /** Mounts and spawns a new native pane. */
  static async create(config: PaneConfig, options: PaneCreateOptions = {}, deps: PaneDeps = {}): Promise<TerminalPane> {
    const pane = TerminalPane.mount(config, deps);
    pane.currentCwd = options.cwd ?? null;
    const opts = spawnOptions(config, options, pane.term.cols, pane.term.rows);
    pane.commandKey = opts.commandKey ?? null;
    try {
      pane.paneId = await pane.commands.spawnPty(opts, pane.outputHandler());
    } catch (e) {
      // Nobody receives this pane: end its widget (and its WebGL context) here.
      pane.detachDispose();
      throw e;
    }
    return pane;
  }

  /**
   * Mounts a widget for a shell started before it (a window's first), at the
   * grid the shell started with: what the shell printed so far fits the widget.
   */
  static async adopt(config: PaneConfig, shell: StartedShell, cwd: string | undefined, deps: PaneDeps = {}): Promise<TerminalPane> {
    const pane = TerminalPane.mount(config, deps);
    pane.currentCwd = cwd ?? null;
    if (pane.term.cols !== shell.cols || pane.term.rows !== shell.rows) pane.term.resize(shell.cols, shell.rows);
    pane.lastCols = shell.cols;
    pane.lastRows = shell.rows;
    pane.commandKey = shell.commandKey;
    shell.take(pane.outputHandler());
    try {
      pane.paneId = await shell.paneId;
    } catch (e) {
      pane.detachDispose();
      throw e;
    }
    return pane;
  }

  /** Mounts, shows the screen the previous window left, and takes over the native pane. */
  static async attach(config: PaneConfig, paneId: string, handoff: string, deps: PaneDeps = {}): Promise<TerminalPane> {
    const pane = TerminalPane.mount(config, deps);
    // A screen is rebuilt at the size it was taken at: written into a grid of
    // another size, its final cursor position lands on another row, and the
    // next output overwrites a line. The refit once the pane is placed then
    // reflows it to this window's size; the window places it as soon as it has
    // it, so it is given out only once the widget has parsed the screen, which
    // it does a task after the write.
    const sized = HANDOFF_SIZE.exec(handoff);
    if (sized) {
      pane.term.resize(Math.max(1, Number(sized[2])), Math.max(1, Number(sized[1])));
      handoff = handoff.slice(sized[0].length);
    }
    const restored = new Promise<void>((resolve) => (handoff !== '' ? pane.term.write(handoff, resolve) : resolve()));
    pane.paneId = paneId;
    try {
      pane.commandKey = await pane.commands.attachPty(paneId, pane.outputHandler());
    } catch (e) {
      // As for a failed spawn; the native pane is not ours to close.
      pane.detachDispose();
      throw e;
    }
    await restored;
    return pane;
  }

  // Writes each chunk into the widget, in order and a little at a time
  // (widgetFeed.ts). The returned promise settles once the widget has processed
  // the chunk (or at once when the pane is gone), which tells the host the page
  // has room for more. The widget gets a copy in the pane's ring (when it has
  // room), so the chunk itself is garbage at once.
  private outputHandler(): (bytes: Uint8Array) => Promise<void> {
    return (bytes) => {
      if (this.disposed) return Promise.resolve();
      this.pace?.output(bytes.length);
      this.ring ??= new ByteRing(OUTPUT_RING_BYTES);
      const copy = this.ring.take(bytes);
      return new Promise<void>((resolve) => {
        const settle = (): void => {
          if (!this.pendingWrites.delete(settle)) return;
          if (copy) this.ring?.release();
          resolve();
        };
        this.pendingWrites.add(settle);
        this.feed.push(copy ?? bytes, () => {
          if (answersKey(bytes.length, performance.now(), this.lastKeyAt)) {
            this.pace?.drawNow();
            drawWaitingNow(this.term);
          }
          this.drawnBytes += bytes.length;
          for (const check of [...this.drawnWaiters]) check();
          settle();
        });
      });
    };
  }

  /**
   * Settles once the widget has drawn `bytes` of its output channel, or when
   * the widget goes: a pane on its way to another window waits for the output
   * sent before the move to be on its screen. When the message stream broke
   * meanwhile, what it carried never comes: the wait then ends once the widget
   * has drawn what did come.
   */
  drawn(bytes: number): Promise<void> {
    return new Promise((resolve) => {
      let idleTimer: ReturnType<typeof setTimeout> | null = null;
      let drawnAtLastLook = -1;
      const lookForIdle = (): void => {
        const idle = this.pendingWrites.size === 0 && this.drawnBytes === drawnAtLastLook;
        drawnAtLastLook = this.drawnBytes;
        if (idle) check(true);
        else idleTimer = setTimeout(lookForIdle, DRAWN_IDLE_AFTER_BREAK_MS);
      };
      const stopWatching = native.onStreamReopened(() => {
        if (idleTimer === null) lookForIdle();
      });
      const check = (force = false): void => {
        if (!force && !this.disposed && this.drawnBytes < bytes) return;
        if (idleTimer !== null) clearTimeout(idleTimer);
        stopWatching();
        this.drawnWaiters.delete(check);
        resolve();
      };
      this.drawnWaiters.add(check);
      check();
    });
  }

  /**
   * A move that did not happen: the pane's output comes to this widget again,
   * on a new channel that starts with what the core held for the move.
   */
  resumeOutput(): void {
    if (this.disposed || this.paneId === null) return;
    this.drawnBytes = 0;
    this.commands.attachPty(this.paneId, this.outputHandler()).catch(() => undefined);
  }

  /**
   * A short notice over the pane's corner, beside the terminal's own text
   * (never in the shell's stream); a newer one replaces it.
   */
  showNotice(text: string, durationMs = NOTICE_MS): void {
    if (this.disposed) return;
    if (!this.notice) {
      this.notice = document.createElement('div');
      this.notice.className = 'pane-notice';
      this.notice.setAttribute('role', 'status');
    }
    this.notice.textContent = text;
    this.el.append(this.notice);
    if (this.noticeTimer !== null) clearTimeout(this.noticeTimer);
    this.noticeTimer = setTimeout(() => {
      this.noticeTimer = null;
      this.notice?.remove();
    }, durationMs);
  }

  private filterKey(event: KeyboardEvent): boolean {
    if (event.type !== 'keydown' || !event.ctrlKey || event.altKey || event.metaKey) return true;
    if (event.shiftKey && event.key === 'Enter') {
      this.sendBytes(ESC_CR);
      return false;
    }
    // Left to the browser: its paste event reaches the widget, which sends the
    // text as input (bracketed when the shell asked for it).
    if (!event.shiftKey && (event.key === 'v' || event.key === 'V')) return false;
    return true;
  }

  previewLine(): string {
    if (this.disposed) return '';
    const buffer = this.term.buffer.active;
    const start = buffer.baseY + buffer.cursorY;
    const end = Math.max(0, start - PREVIEW_LOOKBACK_ROWS + 1);
    for (let row = start; row >= end; row--) {
      const text = (buffer.getLine(row)?.translateToString(true) ?? '').trim();
      // The framed prompt's top line and input line.
      if (text === '' || text.startsWith('┌') || text.startsWith('└')) continue;
      return text;
    }
    return '';
  }

  sendBytes(bytes: Uint8Array): void {
    if (this.disposed || this.paneId === null) return;
    this.pace?.drawNow();
    this.promptLine.onInput(bytes);
    // A write the core refuses (a program that reads nothing holds too much
    // already) is said so in the pane: input must never vanish unseen.
    this.commands.writePty(this.paneId, bytes).catch((e: unknown) => this.showNotice(refusedInputNotice(bytes.length, e)));
  }

  sendText(text: string): void {
    this.sendBytes(utf8Encode(text));
  }

  setFontSize(size: number): void {
    if (this.disposed) return;
    this.term.options.fontSize = size;
    this.refit();
  }

  applyDisplay(fontFamily: string, fontSize: number): void {
    if (this.disposed) return;
    this.term.options.theme = terminalTheme();
    this.term.options.fontFamily = fontFamily;
    this.term.options.fontSize = fontSize;
    this.refit();
  }

  focus(): void {
    if (!this.disposed) this.term.focus();
  }

  safeFit(): void {
    try {
      this.fit.fit();
    } catch {
      // Not measurable yet (not in the page, or hidden): the grid keeps its size.
    }
  }

  refit(): void {
    if (this.disposed) return;
    this.safeFit();
    const { cols, rows } = this.term;
    if (cols === this.lastCols && rows === this.lastRows) {
      // Shown again at the size it had (a zoom ended, a pane came back from the
      // background): the webview kept no picture of the hidden canvas, and the
      // widget redraws only what changes.
      this.term.refresh(0, rows - 1);
      return;
    }
    this.lastCols = cols;
    this.lastRows = rows;
    if (this.resizeTimer !== null) clearTimeout(this.resizeTimer);
    this.resizeTimer = setTimeout(() => {
      this.resizeTimer = null;
      if (this.paneId !== null) this.commands.resizePty(this.paneId, cols, rows).catch(() => undefined);
    }, RESIZE_REPORT_DELAY_MS);
  }

  /**
   * The shell was given another grid from outside (a phone): the widget takes
   * it too, or lines the shell redraws land wrongly on the desktop. The next
   * refit (any layout change of the window) gives the shell the widget's own
   * grid back, as that differs from the size held here.
   */
  followShellSize(cols: number, rows: number): void {
    if (this.disposed) return;
    // A report of the desktop's size still waiting would undo the shell's new one.
    if (this.resizeTimer !== null) clearTimeout(this.resizeTimer);
    this.resizeTimer = null;
    if (cols !== this.term.cols || rows !== this.term.rows) this.term.resize(cols, rows);
    this.lastCols = cols;
    this.lastRows = rows;
  }

  serialize(): string {
    if (this.disposed) return '';
    return this.serializer.serialize();
  }

  /**
   * The screen for the window that takes the pane over, led by the grid size
   * it was taken at (as the resize report CSI 8 ; rows ; cols t, which a
   * terminal that does not look for it ignores).
   */
  handoffText(): string {
    if (this.disposed) return '';
    return `\x1b[8;${this.term.rows};${this.term.cols}t${this.serialize()}`;
  }

  /** Ends the widget; the native pane keeps running for another window. */
  detachDispose(): void {
    this.endWidget();
  }

  /** Ends the widget and closes the native pane. */
  async dispose(): Promise<void> {
    const id = this.paneId;
    if (!this.endWidget()) return;
    if (id !== null) await this.commands.closePty(id);
  }

  private endWidget(): boolean {
    if (this.disposed) return false;
    this.disposed = true;
    if (this.resizeTimer !== null) clearTimeout(this.resizeTimer);
    this.resizeTimer = null;
    if (this.noticeTimer !== null) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    for (const check of [...this.drawnWaiters]) check();
    this.stopFollowing();
    this.pace?.dispose();
    this.feed.dispose();
    this.paneId = null;
    this.term.dispose();
    this.el.remove();
    // The widget drops what it had not processed; nothing waits for it now.
    for (const settle of [...this.pendingWrites]) settle();
    this.ring = null;
    return true;
  }
}
