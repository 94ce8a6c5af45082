import { describe, expect, it } from 'vitest';
import { chordOf, formatChord, isModifierKey, parseChord, prefixBytesOf, type KeyPress } from './chords';
import { Keymap, defaultKeymap, type KeymapConfig } from './keymap';
import { actionCatalog } from './actions';

/** A clock the test moves by hand. */
class ManualClock {
  now = 0;
  private next = 1;
  private readonly pending = new Map<number, { at: number; fn: () => void }>();

  readonly timers = {
    setTimer: (fn: () => void, ms: number): number => {
      const id = this.next++;
      this.pending.set(id, { at: this.now + ms, fn });
      return id;
    },
    clearTimer: (handle: unknown): void => {
      this.pending.delete(handle as number);
    },
  };

  advance(ms: number): void {
    this.now += ms;
    for (const [id, t] of [...this.pending].sort((a, b) => a[1].at - b[1].at)) {
      if (t.at <= this.now && this.pending.delete(id)) t.fn();
    }
  }

  get pendingCount(): number {
    return this.pending.size;
  }
}

/** A key press from a chord-like description: "C-S-h" presses h with Ctrl and Shift. */
function press(chord: string, key?: string): KeyPress {
  const p = parseChord(chord);
  return { key: key ?? p.key, ctrlKey: p.ctrl, altKey: p.alt, shiftKey: p.shift, metaKey: p.meta };
}

function setup(config?: KeymapConfig) {
  const clock = new ManualClock();
  const keymap = new Keymap(config, clock.timers);
  const keys = (...presses: (string | KeyPress)[]) =>
    presses.map((s) => keymap.handleKey(typeof s === 'string' ? press(s) : s));
  return { clock, keymap, keys };
}

describe('chords', () => {
  it.each<[KeyPress, string]>([
    [{ key: 'a', ctrlKey: true, shiftKey: false, altKey: false, metaKey: false }, 'C-a'],
    [{ key: 'H', ctrlKey: false, shiftKey: true, altKey: false, metaKey: false }, 'S-h'],
    [{ key: 'H', ctrlKey: false, shiftKey: false, altKey: false, metaKey: false }, 'h'],
    [{ key: 'ArrowLeft', ctrlKey: false, shiftKey: true, altKey: false, metaKey: false }, 'S-arrowleft'],
    [{ key: 'x', ctrlKey: true, shiftKey: true, altKey: true, metaKey: true }, 'C-A-S-M-x'],
    [{ key: '-', ctrlKey: true, shiftKey: false, altKey: false, metaKey: false }, 'C--'],
    [{ key: '\\', ctrlKey: false, shiftKey: false, altKey: false, metaKey: false }, '\\'],
  ])('chordOf %j is %j', (k, chord) => {
    expect(chordOf(k)).toBe(chord);
  });

  it('parses marks only in their canonical order', () => {
    expect(parseChord('C-A-S-M-x')).toEqual({ ctrl: true, alt: true, shift: true, meta: true, key: 'x' });
    expect(parseChord('C--')).toEqual({ ctrl: true, alt: false, shift: false, meta: false, key: '-' });
    expect(parseChord('A-C-x')).toEqual({ ctrl: false, alt: true, shift: false, meta: false, key: 'C-x' });
    expect(formatChord(parseChord('C-S-arrowup'))).toBe('C-S-arrowup');
  });

  it('knows the modifier keys', () => {
    expect(['Shift', 'Control', 'Alt', 'Meta', 'META'].every(isModifierKey)).toBe(true);
    expect(['a', 'AltGraph', 'CapsLock'].some(isModifierKey)).toBe(false);
  });

  it.each<[string, number[]]>([
    ['C-a', [0x01]],
    ['C-b', [0x02]],
    ['C-z', [0x1a]],
    ['M-x', [0x78]],
    ['C- ', [0x20]],
    ['C-[', [0x5b]],
    ['C-A-a', [0x61]],
    ['C-\u00e9', [0xc3, 0xa9]],
  ])('prefixBytesOf(%j)', (chord, bytes) => {
    expect([...prefixBytesOf(chord)]).toEqual(bytes);
  });
});

describe('Keymap', () => {
  it('sends the prefix when it is pressed twice', () => {
    const { keymap, keys } = setup();
    expect(keys('C-a', 'C-a')).toEqual([{ handled: true }, { handled: true, sendPrefix: true }]);
    expect([...keymap.prefixBytes()]).toEqual([1]);
    expect(keymap.isInPrefix).toBe(false);
  });

  it.each([
    ['s', 'split_down'],
    ['C-s', 'split_down'],
    ['C-h', 'resize_left'],
    ['S-h', 'move_left'],
    ['S-arrowleft', 'move_left'],
    ['\\', 'split_right'],
    [',', 'open_settings'],
  ])('C-a then %s runs %s', (key, action) => {
    const { keys } = setup();
    expect(keys('C-a', key)[1]).toEqual({ handled: true, action });
  });

  it('swallows an unbound key after the prefix and passes the next one on', () => {
    const { keys, clock } = setup();
    expect(keys('C-a', 'y', 'y')).toEqual([{ handled: true }, { handled: true }, { handled: false }]);
    expect(clock.pendingCount).toBe(0);
  });

  it('lets the prefix lapse silently after 1500 ms', () => {
    const { keymap, keys, clock } = setup();
    keys('C-a');
    clock.advance(1499);
    expect(keymap.isInPrefix).toBe(true);
    clock.advance(1);
    expect(keymap.isInPrefix).toBe(false);
    expect(keys('s')).toEqual([{ handled: false }]);
  });

  it('re-arms the time-out when Shift is pressed during the prefix', () => {
    const { keymap, keys, clock } = setup();
    keys('C-a');
    clock.advance(1000);
    expect(keys(press('S-shift', 'Shift'))).toEqual([{ handled: true }]);
    clock.advance(1000);
    expect(keymap.isInPrefix).toBe(true);
    expect(keys('S-h')).toEqual([{ handled: true, action: 'move_left' }]);
  });

  it('passes modifiers alone on outside the prefix', () => {
    const { keymap, keys } = setup();
    for (const key of ['Shift', 'Control', 'Alt', 'Meta']) {
      expect(keymap.handleKey({ key, ctrlKey: key === 'Control', shiftKey: false, altKey: false, metaKey: false })).toEqual({
        handled: false,
      });
    }
    expect(keys('s')).toEqual([{ handled: false }]);
  });

  it('acts on global chords only outside the prefix', () => {
    const { keys } = setup();
    expect(keys('C-=')).toEqual([{ handled: true, action: 'zoom_in' }]);
    expect(keys('C-a', 'C-=')).toEqual([{ handled: true }, { handled: true }]);
    expect(keys('M-o', 'C-S-o', 'C--', 'C-0')).toEqual([
      { handled: true, action: 'open_file_dialog' },
      { handled: true, action: 'open_file_dialog' },
      { handled: true, action: 'zoom_out' },
      { handled: true, action: 'zoom_reset' },
    ]);
  });

  it('zooms in on Ctrl+Shift+= as the browser reports it', () => {
    const { keymap } = setup();
    const ctrlShiftEquals = { key: '+', ctrlKey: true, shiftKey: true, altKey: false, metaKey: false };
    expect(keymap.handleKey(ctrlShiftEquals)).toEqual({ handled: true, action: 'zoom_in' });
  });

  it('reads Caps-Lock letters as lower case', () => {
    const { keys } = setup();
    expect(keys('C-a', press('h', 'H'))[1]).toEqual({ handled: true, action: 'focus_left' });
  });

  it('applies only exact bindings after a prefix without modifiers', () => {
    const { keys } = setup({ prefix: '`', prefixBindings: { s: 'split_down' } });
    expect(keys('`', 'C-s')).toEqual([{ handled: true }, { handled: true }]);
    expect(keys('`', 's')[1]).toEqual({ handled: true, action: 'split_down' });
    expect(keys('`', '`')[1]).toEqual({ handled: true, sendPrefix: true });
  });

  it('cancels a pending prefix on a new configuration', () => {
    const { keymap, keys, clock } = setup();
    keys('C-a');
    keymap.setConfig({ ...defaultKeymap, prefix: 'C-b' });
    expect(keymap.isInPrefix).toBe(false);
    expect(clock.pendingCount).toBe(0);
    expect(keys('s', 'C-a')).toEqual([{ handled: false }, { handled: false }]);
    expect([...keymap.prefixBytes()]).toEqual([2]);
  });

  it('finds nothing on the bindings prototype', () => {
    const { keymap, keys } = setup();
    expect(keymap.lookupBinding('constructor')).toBeUndefined();
    expect(keys('C-a', press('toString'))[1]).toEqual({ handled: true });
    expect(keys(press('hasOwnProperty'))).toEqual([{ handled: false }]);
  });

  it('answers bindings to unknown actions like any other', () => {
    const { keys } = setup({ prefix: 'C-a', prefixBindings: { q: 'no_such_action' } });
    expect(keys('C-a', 'q')[1]).toEqual({ handled: true, action: 'no_such_action' });
  });
});

describe('defaultKeymap', () => {
  const prefix = Object.entries(defaultKeymap.prefixBindings);
  const global = Object.entries(defaultKeymap.globalBindings ?? {});

  it('has 35 prefix bindings and 8 global ones, each naming a catalogue action', () => {
    expect(prefix).toHaveLength(35);
    expect(global).toHaveLength(8);
    for (const [, action] of [...prefix, ...global]) expect(Object.keys(actionCatalog)).toContain(action);
  });

  it('reaches every action but reattach_pane', () => {
    const bound = new Set([...prefix, ...global].map(([, a]) => a));
    const unbound = Object.keys(actionCatalog).filter((a) => !bound.has(a));
    expect(unbound).toEqual(['reattach_pane']);
  });

  it('keeps the prefix and its time-out', () => {
    expect(defaultKeymap.prefix).toBe('C-a');
    expect(defaultKeymap.timeoutMs).toBe(1500);
  });
});
