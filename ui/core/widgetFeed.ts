// How a pane's output goes into the terminal widget: a little at a time, the
// next portion in a task of its own.
//
// The widget takes in what it holds in slices of up to 12 ms (xterm.js's write
// buffer), and nothing else on the page's thread runs meanwhile. A flooding
// pane's widget held up to the whole allowance the core gives the page (about
// 50 ms of its work), so a key typed into the pane beside it waited for the rest
// of a slice before the page saw it, and its echo waited for another. Given at
// most FEED_BYTES at a time, the widget ends its slice sooner; what waits here
// goes in at the page's next task, after the keys, the other panes' output and
// the drawing that came meanwhile.
//
// Measured at 1024×680, a key typed beside `cat /dev/urandom | base64`, on the
// screen: median 16.5 ms, p90 24.4, max 40.2 with this feed, against medians of
// 15.5 to 31.2 ms, p90 27 to 66, max 45 to 91 in four runs without it. A share of
// 64 KiB was no better for the key and cut a cat's rate through the shell from
// about 28 to 16 MB/s; this one costs it about a tenth (26.3 and 27.9 against
// 31.5 and 28.5 MB/s, builds alternating).

/** The most of a pane's output inside the widget at once: about 6 ms of its work during a flood. */
export const FEED_BYTES = 256 * 1024;

type Write = (bytes: Uint8Array, done: () => void) => void;

// A task of its own, without the delay the page puts on timers set from timers
// (4 ms once they nest) and without the trip a message channel's message takes
// through the web engine's other processes: a message the window posts to itself.
const tasks: (() => void)[] = [];
const TASK_MESSAGE = 'qm-widget-feed';
let listening = false;
function nextTask(run: () => void): void {
  if (!listening) {
    listening = true;
    window.addEventListener('message', (event) => {
      if (event.source !== window || event.data !== TASK_MESSAGE) return;
      event.stopImmediatePropagation();
      tasks.shift()?.();
    });
  }
  tasks.push(run);
  window.postMessage(TASK_MESSAGE, '/');
}

export class WidgetFeed {
  private inWidget = 0;
  private readonly waiting: { bytes: Uint8Array; done: () => void }[] = [];
  private scheduled = false;
  private disposed = false;

  /** `write` hands bytes to the widget and calls `done` once it has taken them in. */
  constructor(
    private readonly write: Write,
    private readonly later: (run: () => void) => void = nextTask,
  ) {}

  /** Output for the widget, in order; `done` runs once the widget has taken it in. */
  push(bytes: Uint8Array, done: () => void): void {
    if (this.disposed) return;
    if (this.waiting.length === 0 && this.inWidget < FEED_BYTES) this.send(bytes, done);
    else this.waiting.push({ bytes, done });
  }

  /** The widget is gone: what waits is dropped. */
  dispose(): void {
    this.disposed = true;
    this.waiting.length = 0;
  }

  private send(bytes: Uint8Array, done: () => void): void {
    this.inWidget += bytes.length;
    this.write(bytes, () => {
      this.inWidget -= bytes.length;
      done();
      if (this.waiting.length > 0 && !this.scheduled && !this.disposed) {
        this.scheduled = true;
        this.later(() => this.feed());
      }
    });
  }

  private feed(): void {
    this.scheduled = false;
    while (!this.disposed && this.waiting.length > 0 && this.inWidget < FEED_BYTES) {
      const next = this.waiting.shift()!;
      this.send(next.bytes, next.done);
    }
  }
}
