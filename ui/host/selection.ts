// The desktop's primary selection: what was last selected anywhere, pasted with
// the middle mouse button.
import { invoke } from './client';

export function writePrimarySelection(text: string): Promise<void> {
  return invoke<void>('plugin:selection|write_primary', { text });
}

/** The selected text, or null when nothing holds a selection. */
export function readPrimarySelection(): Promise<string | null> {
  return invoke<string | null>('plugin:selection|read_primary', {});
}
