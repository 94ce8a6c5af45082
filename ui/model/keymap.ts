// The prefix-key engine of one window: the prefix chord arms it, the next key names an
// action. A few global chords act without the prefix.

import { chordOf, formatChord, isModifierKey, parseChord, prefixBytesOf, type Chord, type KeyPress } from './chords';

/** Chord to action name. Names outside the action catalogue are allowed and do nothing. */
export type Bindings = Readonly<Record<Chord, string>>;

export interface KeymapConfig {
  prefix: Chord;
  /** How long the prefix stays armed; 1500 when absent. */
  timeoutMs?: number;
  prefixBindings: Bindings;
  globalBindings?: Bindings;
}

export type KeyOutcome =
  | { handled: false }
  | { handled: true }
  | { handled: true; action: string }
  | { handled: true; sendPrefix: true };

export type TimerHandle = unknown;

export interface KeymapTimers {
  setTimer(callback: () => void, ms: number): TimerHandle;
  clearTimer(handle: TimerHandle): void;
}

// Long enough to find the command key after lifting Ctrl, short enough that a forgotten
// prefix does not swallow the next thing typed a while later.
const DEFAULT_PREFIX_TIMEOUT_MS = 1500;

export const defaultKeymap: Readonly<KeymapConfig> = Object.freeze({
  prefix: 'C-a',
  timeoutMs: DEFAULT_PREFIX_TIMEOUT_MS,
  prefixBindings: Object.freeze({
    '-': 'split_down',
    s: 'split_down',
    '\\': 'split_right',
    v: 'split_right',
    h: 'focus_left',
    j: 'focus_down',
    k: 'focus_up',
    l: 'focus_right',
    arrowleft: 'focus_left',
    arrowdown: 'focus_down',
    arrowup: 'focus_up',
    arrowright: 'focus_right',
    o: 'focus_next',
    'S-h': 'move_left',
    'S-j': 'move_down',
    'S-k': 'move_up',
    'S-l': 'move_right',
    'S-arrowleft': 'move_left',
    'S-arrowdown': 'move_down',
    'S-arrowup': 'move_up',
    'S-arrowright': 'move_right',
    'C-h': 'resize_left',
    'C-j': 'resize_down',
    'C-k': 'resize_up',
    'C-l': 'resize_right',
    b: 'background_pane',
    'S-b': 'show_background',
    z: 'toggle_zoom',
    x: 'close_pane',
    d: 'detach_pane',
    n: 'new_window',
    e: 'toggle_sidebar',
    'S-e': 'toggle_editor',
    r: 'reload_config',
    ',': 'open_settings',
  }),
  globalBindings: Object.freeze({
    'M-o': 'open_file_dialog',
    'C-S-o': 'open_file_dialog',
    'C-=': 'zoom_in',
    'C-+': 'zoom_in',
    'C-S-=': 'zoom_in',
    // Ctrl+Shift+= reports the key "+" with Shift held on common layouts, so "C-S-="
    // alone is never produced there.
    'C-S-+': 'zoom_in',
    'C--': 'zoom_out',
    'C-0': 'zoom_reset',
  }),
});

function bindingOf(bindings: Bindings | undefined, chord: Chord): string | undefined {
  // Own entries only: a chord must never find something on the object's prototype.
  return bindings && Object.hasOwn(bindings, chord) ? bindings[chord] : undefined;
}

const pageTimers: KeymapTimers = {
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class Keymap {
  private cfg: KeymapConfig;
  private inPrefix = false;
  private timer: TimerHandle | null = null;
  private readonly setTimer: KeymapTimers['setTimer'];
  private readonly clearTimer: KeymapTimers['clearTimer'];

  constructor(config: KeymapConfig = defaultKeymap, timers: Partial<KeymapTimers> = {}) {
    this.cfg = config;
    this.setTimer = timers.setTimer ?? pageTimers.setTimer;
    this.clearTimer = timers.clearTimer ?? pageTimers.clearTimer;
  }

  get isInPrefix(): boolean {
    return this.inPrefix;
  }

  setConfig(config: KeymapConfig): void {
    this.cancelPrefix();
    this.cfg = config;
  }

  armTimeout(): void {
    if (this.timer !== null) this.clearTimer(this.timer);
    // A lapsed prefix sends nothing and produces no outcome: it only disarms.
    this.timer = this.setTimer(() => {
      this.inPrefix = false;
      this.timer = null;
    }, this.cfg.timeoutMs ?? DEFAULT_PREFIX_TIMEOUT_MS);
  }

  cancelPrefix(): void {
    this.inPrefix = false;
    if (this.timer !== null) {
      this.clearTimer(this.timer);
      this.timer = null;
    }
  }

  handleKey(k: KeyPress): KeyOutcome {
    if (isModifierKey(k.key)) {
      // Pressing Shift (or another modifier) on the way to the command key keeps the
      // prefix alive; alone it never becomes a chord.
      if (!this.inPrefix) return { handled: false };
      this.armTimeout();
      return { handled: true };
    }
    const chord = chordOf(k);
    if (!this.inPrefix) {
      if (chord === this.cfg.prefix) {
        this.inPrefix = true;
        this.armTimeout();
        return { handled: true };
      }
      const action = bindingOf(this.cfg.globalBindings, chord);
      return action === undefined ? { handled: false } : { handled: true, action };
    }
    this.cancelPrefix();
    if (chord === this.cfg.prefix) return { handled: true, sendPrefix: true };
    const action = this.lookupBinding(chord);
    // An unbound key after the prefix is swallowed rather than typed.
    return action === undefined ? { handled: true } : { handled: true, action };
  }

  /**
   * The prefix binding of a chord. When there is no exact one, the modifiers that the
   * prefix itself uses are dropped, so a user who keeps Ctrl held after Ctrl+A still
   * reaches the plain bindings ("C-s" finds "s", while "C-h" has its own binding).
   */
  lookupBinding(chord: Chord): string | undefined {
    const exact = bindingOf(this.cfg.prefixBindings, chord);
    if (exact !== undefined) return exact;
    const prefix = parseChord(this.cfg.prefix);
    const parsed = parseChord(chord);
    const stripped = formatChord({
      ctrl: parsed.ctrl && !prefix.ctrl,
      alt: parsed.alt && !prefix.alt,
      shift: parsed.shift && !prefix.shift,
      meta: parsed.meta && !prefix.meta,
      key: parsed.key,
    });
    return stripped !== chord ? bindingOf(this.cfg.prefixBindings, stripped) : undefined;
  }

  prefixBytes(): Uint8Array {
    return prefixBytesOf(this.cfg.prefix);
  }
}
