// The secret that tells a pane's shell's own commands (OSC 5170, sent by the
// `quillmere` shell function) from the same escape in any other output: a file
// shown with cat, a remote session, a log followed with tail. The window draws a
// key for each shell it spawns; the core hands it to the shell's start-up script
// through the environment, and to a window that takes the pane over. The
// function sends the key, a ";" and the command text.

// 128 random bits: output that tries keys learns nothing from a wrong one.
const KEY_BYTES = 16;

/** A fresh key: random bytes in lower-case hex. */
export function newCommandKey(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(KEY_BYTES));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * The command text of an OSC 5170 payload that carries `key`, or null when it
 * carries another key, none, or the pane knows no key: such a payload came from
 * something other than the pane's shell and is ignored.
 */
export function commandText(payload: string, key: string | null): string | null {
  if (key === null || key === '') return null;
  const sep = payload.indexOf(';');
  if (sep < 0 || payload.slice(0, sep) !== key) return null;
  return payload.slice(sep + 1);
}
