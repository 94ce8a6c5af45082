/**
 * The longest pane title kept, in characters. A title is whatever a program in
 * the pane sets (one printf can set megabytes), and it travels in every roster
 * publication to every phone; the core cuts to the same length.
 */
export const MAX_TITLE_CHARS = 256;

export function capTitle(title: string): string {
  if (title.length <= MAX_TITLE_CHARS) return title;
  let out = '';
  let n = 0;
  for (const ch of title) {
    if (n++ === MAX_TITLE_CHARS) break;
    out += ch;
  }
  return out;
}
