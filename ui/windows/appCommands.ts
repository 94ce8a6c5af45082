// What both kinds of window share about the commands a shell sends with its
// private escape: how the command word is read, and how often one pane may ask
// for a new window.

// Any program's output can carry the shell's command escape, so "open a window"
// is honoured at most once per pane in this long; the rest are dropped.
export const NEW_WINDOW_COMMAND_INTERVAL_MS = 2000;
const NEW_WINDOW_WORDS = new Set(['window', 'new']);

/** The first word of a command text, as typed (no case change); empty for a blank text. */
export function firstWord(text: string): string {
  return text.trim().split(/\s+/)[0] ?? '';
}

/**
 * The command handler of one pane: passes every command to `run`, except a
 * "window" or "new" that comes sooner than the interval after the last one
 * passed. `now` is a clock that never goes back, in milliseconds.
 */
export function paneCommandGate(now: () => number, run: (text: string) => void): (text: string) => void {
  let lastNewWindowAt = -Infinity;
  return (text) => {
    if (NEW_WINDOW_WORDS.has(firstWord(text).toLowerCase())) {
      const at = now();
      if (at - lastNewWindowAt < NEW_WINDOW_COMMAND_INTERVAL_MS) return;
      lastNewWindowAt = at;
    }
    run(text);
  };
}
