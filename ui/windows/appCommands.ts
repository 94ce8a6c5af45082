// The commands a shell sends with its private escape (OSC 5170), for both kinds
// of window: how the command word is read, the one table of words, and how often
// one pane may ask for a new window.

import { runAction, type ActionName, type ActionTarget } from '../model/actions';

/** What a window offers the shell's commands: its actions, and the editor where it has one. */
export interface AppCommandTarget extends ActionTarget {
  /** "edit" and the rest of its line: a file to open, or nothing to toggle the editor. */
  onEditCommand?(rest: string): void;
}

// Each word as the action it runs, matched without regard to case; a window
// that lacks the action ignores the word. "edit" takes the rest of the line.
const COMMAND_WORDS: Readonly<Record<string, ActionName>> = Object.freeze({
  settings: 'open_settings',
  config: 'open_settings',
  reload: 'reload_config',
  files: 'toggle_sidebar',
  tree: 'toggle_sidebar',
  window: 'new_window',
  new: 'new_window',
  bg: 'show_background',
  background: 'show_background',
});
const EDIT_WORD = 'edit';

// Any program's output can carry the shell's command escape, so "open a window"
// is honoured at most once per pane in this long; the rest are dropped.
export const NEW_WINDOW_COMMAND_INTERVAL_MS = 2000;
const NEW_WINDOW_WORDS = new Set(Object.keys(COMMAND_WORDS).filter((word) => COMMAND_WORDS[word] === 'new_window'));

/** The first word of a command text, as typed (no case change); empty for a blank text. */
export function firstWord(text: string): string {
  return text.trim().split(/\s+/)[0] ?? '';
}

/** Runs a shell's command on a window; a text that starts with no known word does nothing. */
export function runAppCommand(text: string, target: AppCommandTarget): void {
  const trimmed = text.trim();
  const word = firstWord(trimmed);
  const name = word.toLowerCase();
  if (name === EDIT_WORD) target.onEditCommand?.(trimmed.slice(word.length).trim());
  else if (Object.hasOwn(COMMAND_WORDS, name)) runAction(COMMAND_WORDS[name], target);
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
