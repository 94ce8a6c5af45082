// Chord notation: a key press written as its modifier marks "C-", "A-", "S-", "M-" (in
// this order) followed by the key's name in lower case, such as "C-a" or "S-arrowleft".
// Marks are upper case and key names lower case, so "C--" reads as Ctrl with minus.

export type Chord = string;

export interface ParsedChord {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  key: string;
}

/** The parts of a keyboard event that decide its chord. */
export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

const MARKS = [
  ['ctrl', 'C-'],
  ['alt', 'A-'],
  ['shift', 'S-'],
  ['meta', 'M-'],
] as const;

export function chordOf(k: KeyPress): Chord {
  // Lower case whatever Shift or Caps Lock did: Shift+H is "S-h", Caps-Lock H is "h".
  return formatChord({
    ctrl: k.ctrlKey,
    alt: k.altKey,
    shift: k.shiftKey,
    meta: k.metaKey,
    key: k.key.toLowerCase(),
  });
}

/** Marks are stripped only in their canonical order; a misplaced mark stays in `key`. */
export function parseChord(chord: Chord): ParsedChord {
  const parsed: ParsedChord = { ctrl: false, alt: false, shift: false, meta: false, key: '' };
  let rest = chord;
  for (const [flag, mark] of MARKS) {
    if (rest.startsWith(mark)) {
      parsed[flag] = true;
      rest = rest.slice(mark.length);
    }
  }
  parsed.key = rest;
  return parsed;
}

export function formatChord(p: ParsedChord): Chord {
  let text = '';
  for (const [flag, mark] of MARKS) if (p[flag]) text += mark;
  return text + p.key;
}

const MODIFIER_KEYS = new Set(['shift', 'control', 'alt', 'meta']);

export function isModifierKey(key: string): boolean {
  return MODIFIER_KEYS.has(key.toLowerCase());
}

/** What the shell receives when the prefix is pressed twice. */
export function prefixBytesOf(chord: Chord): Uint8Array {
  const control = /^C-([a-z])$/.exec(chord);
  if (control) return Uint8Array.of(control[1].charCodeAt(0) - 96);
  // Whole code points: a key name outside the BMP must not be cut in half.
  const chars = Array.from(chord);
  return new TextEncoder().encode(chars.length > 0 ? chars[chars.length - 1] : '');
}
