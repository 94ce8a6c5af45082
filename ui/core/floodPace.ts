// How often a pane under a heavy flood of output is drawn: four times a second
// instead of every frame, for as long as the flood lasts.
//
// Measured under Xvfb with the DOM renderer (software GL, two cores shared with
// the shells and X), a pane fed `cat /dev/urandom | base64` asked for a frame
// every frame and was drawn 6.5 to 7.4 times a second, the most the web engine
// got through; paced, it is drawn 3.7 to 4 times, and the page's main thread
// spends the difference on taking in the flood (its share of wall time in the
// widget's parser rose from about 15 to 22-25 %). Nobody reads a flood line by
// line; drawn four times a second it still visibly moves.
//
// Where the web engine paints pages without compositing (software GL), it
// paints on the page's own thread, so every frame of the flooding pane also
// holds up the pane beside it. A key typed there showed on the screen, beside
// `cat /dev/urandom | base64` (XTest key, then the screen's pixels; the same
// build with and without the pace, one after the other): at 1024×680 after
// 44.6 ms unpaced and 15.5 ms paced (median; max 70.8 and 45.6 ms), at
// 1600×1200 after 120.3 and 23.7 ms (max 162.9 and 111.4 ms). Composited, the
// engine's compositing held the key longer than the pane's drawing did, and the
// pace changed nothing there (124 against 126 ms, 351 against 355 ms).
//
// The pane draws every frame again as soon as the flood ends. A key typed into
// it has what it holds drawn at once, and so has output that answers a key
// (echoDraw.ts): the prompt after Ctrl+C shows as soon as it comes, after the
// flood already on its way has drained, which drains paced. (Drawn every frame
// for a second after the key instead, each frame painted on the page's thread
// slowed the drain.) A request held back is never dropped: it is drawn at its
// turn, so the screen always ends showing exactly what was written.

/** The clock and timers the pace runs on; the page's own by default. */
export interface PaceTimers {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const pageTimers: PaceTimers = {
  now: () => performance.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// The output rate is counted over windows of this length.
export const FLOOD_WINDOW_MS = 250;
// Output that fills a window this full is a flood: 512 KiB a second, several
// full screens every frame. A full-screen program redrawing itself (an editor
// scrolling, `top`) stays well below it, and so does a shell's burst of a few
// screens (a long `ls`), which ends within a window.
export const FLOOD_BYTES = 128 * 1024;
// While flooded, the pane is drawn at most this often: still moving visibly.
export const PACED_FRAME_MS = 250;
/** Rows the widget asked to redraw, first and last, in a grid of `rows`. */
interface Held {
  start: number;
  end: number;
  rows: number;
}

export class FloodPace {
  private binStart = -Infinity;
  private binBytes = 0;
  private previousBinBytes = 0;
  private lastRelease = -Infinity;
  private held: Held | null = null;
  private timer: unknown = null;

  /** `draw` passes a redraw on to the widget, which draws it in its next frame. */
  constructor(
    private readonly draw: (start: number, end: number, rows: number) => void,
    private readonly timers: PaceTimers = pageTimers,
  ) {}

  /** Output of `bytes` went into the widget. */
  output(bytes: number): void {
    this.roll(this.timers.now());
    this.binBytes += bytes;
  }

  /** A key was typed into the pane, or output that answers one (the prompt after Ctrl+C) came in: what it holds is drawn now. */
  drawNow(): void {
    this.release();
  }

  /** Whether the pane is drawn less often than every frame now. */
  get paced(): boolean {
    return this.flooded(this.timers.now());
  }

  /** The widget asks for rows `start` to `end` to be redrawn. */
  request(start: number, end: number, rows: number): void {
    const held = this.held;
    this.held = held ? { start: Math.min(held.start, start), end: Math.max(held.end, end), rows } : { start, end, rows };
    if (!this.paced) {
      this.release();
      return;
    }
    if (this.timer !== null) return;
    const wait = this.lastRelease + PACED_FRAME_MS - this.timers.now();
    if (wait <= 0) this.release();
    else this.timer = this.timers.setTimeout(() => this.release(), wait);
  }

  /** The widget is gone: nothing more is drawn. */
  dispose(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.held = null;
  }

  private release(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    const held = this.held;
    if (!held) return;
    this.held = null;
    this.lastRelease = this.timers.now();
    this.draw(held.start, held.end, held.rows);
  }

  private flooded(now: number): boolean {
    this.roll(now);
    return this.binBytes >= FLOOD_BYTES || this.previousBinBytes >= FLOOD_BYTES;
  }

  // Moves on to the window `now` falls in; the one before it is kept only when
  // it is the window just ended.
  private roll(now: number): void {
    const elapsed = now - this.binStart;
    if (elapsed < FLOOD_WINDOW_MS) return;
    const adjacent = elapsed < 2 * FLOOD_WINDOW_MS;
    this.previousBinBytes = adjacent ? this.binBytes : 0;
    this.binStart = adjacent ? this.binStart + FLOOD_WINDOW_MS : now;
    this.binBytes = 0;
  }
}
