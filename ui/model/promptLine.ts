// What a pane's shell has on its command line, as far as the page can tell: the
// generated shell start-up reports the folder with OSC 7 from PROMPT_COMMAND /
// precmd, that is each time it is about to draw a prompt. A prompt reported after
// every line sent so far was ended, with nothing typed since, has an empty line;
// anything typed after it sits on the line; a line sent with Enter may be running
// a program. Input that never passes through this page (a remote client's) is
// not seen, so "empty" is a strong hint, not a proof.

export type PromptLineState = 'empty' | 'typed' | 'unknown';

const CR = 0x0d;
const LF = 0x0a;
// Ctrl+C at a prompt throws the line away and draws a new prompt.
const ETX = 0x03;

export class PromptLine {
  private state_: PromptLineState = 'unknown';
  /** Input since the last line end or Ctrl+C: typed ahead, it lands on the next prompt's line. */
  private pending = false;
  private waiters: (() => void)[] = [];

  get state(): PromptLineState {
    return this.state_;
  }

  /** Bytes written to the shell. */
  onInput(bytes: Uint8Array): void {
    if (bytes.length === 0) return;
    const last = bytes[bytes.length - 1];
    const ended = bytes.some((b) => b === CR || b === LF || b === ETX);
    this.pending = !(last === CR || last === LF || last === ETX);
    if (ended) this.state_ = 'unknown';
    else if (this.state_ === 'empty') this.state_ = 'typed';
  }

  /** The shell reported its folder: a prompt is being drawn. */
  onPrompt(): void {
    this.state_ = this.pending ? 'typed' : 'empty';
    if (this.state_ !== 'empty') return;
    const waiters = this.waiters;
    this.waiters = [];
    for (const wake of waiters) wake();
  }

  /** Resolves true once the line is empty, false when `ms` pass first. */
  untilEmpty(ms: number): Promise<boolean> {
    if (this.state_ === 'empty') return Promise.resolve(true);
    return new Promise((resolve) => {
      const wake = (): void => {
        clearTimeout(timer);
        resolve(true);
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== wake);
        resolve(false);
      }, ms);
      this.waiters.push(wake);
    });
  }
}
