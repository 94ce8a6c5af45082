// The cursor blinks for a while after the last key or focus and then stays
// lit, as GTK's own text cursors do (its gtk-cursor-blink-timeout, 10 s by
// default). Every blink is a frame of the web engine, and a frame is never
// cheap here: measured under Xvfb, the host's bare window with nothing but a
// blinking textarea caret costs 5–6 % of a core, an empty page 0.5 %
// (bench/idle_cpu.bench.test.ts). A window nobody types into costs nothing.

import type { IDisposable, ITerminalAddon, Terminal } from '@xterm/xterm';

/** How long the cursor blinks after the last key or focus. */
export const CURSOR_BLINK_TIMEOUT_MS = 10_000;

/** What the timeout needs of the widget. */
export type BlinkingTerminal = Pick<Terminal, 'options' | 'onData' | 'textarea'>;

export class CursorBlinkTimeout implements ITerminalAddon {
  readonly name = 'cursorBlinkTimeout';
  private term: BlinkingTerminal | null = null;
  private lastActivity = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly subscriptions: IDisposable[] = [];
  private readonly wake = (): void => this.restart();

  constructor(
    private readonly timeoutMs = CURSOR_BLINK_TIMEOUT_MS,
    private readonly now: () => number = () => performance.now(),
  ) {}

  activate(term: BlinkingTerminal): void {
    this.term = term;
    // Typed keys and pastes; output alone does not keep the cursor blinking.
    this.subscriptions.push(term.onData(this.wake));
    term.textarea?.addEventListener('focus', this.wake);
    this.restart();
  }

  /** Blinks again, for the whole timeout from now. */
  restart(): void {
    if (!this.term) return;
    this.lastActivity = this.now();
    if (!this.term.options.cursorBlink) this.term.options.cursorBlink = true;
    // One timer for a burst of keys: it looks at the last activity when due.
    if (this.timer === null) this.arm(this.timeoutMs);
  }

  private arm(ms: number): void {
    this.timer = setTimeout(() => this.due(), ms);
  }

  private due(): void {
    this.timer = null;
    if (!this.term) return;
    const quiet = this.now() - this.lastActivity;
    if (quiet < this.timeoutMs) {
      this.arm(this.timeoutMs - quiet);
      return;
    }
    this.term.options.cursorBlink = false;
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    for (const s of this.subscriptions.splice(0)) s.dispose();
    this.term?.textarea?.removeEventListener('focus', this.wake);
    this.term = null;
  }
}
