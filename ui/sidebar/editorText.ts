// The editor's view of a file's text: documents hold LF line breaks and no
// byte-order mark, and a save writes back the line ending and mark the file came
// with. Also the indent unit a file uses and the smallest edit between two texts.

export type Eol = '\n' | '\r\n';

export interface DecodedText {
  /** Line breaks are LF only. */
  text: string;
  /** The line ending a save writes. */
  eol: Eol;
  bom: boolean;
}

/** Replace old[from, to) with insert; offsets in UTF-16 code units, as documents count them. */
export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

const BOM = '\uFEFF';

// Lines looked at when guessing the indent unit: enough for any file's style,
// and a huge file costs no more than a small one.
const INDENT_SAMPLE_LINES = 2000;
const INDENT_STEPS = new Set([2, 3, 4, 8]);
const DEFAULT_INDENT = '  ';

/** CRLF only when CRLF pairs outnumber bare LFs; lone CRs count for neither. */
export function detectEol(text: string): Eol {
  let crlf = 0;
  let lf = 0;
  for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) {
    if (i > 0 && text.charCodeAt(i - 1) === 13) crlf++;
    else lf++;
  }
  return crlf > lf ? '\r\n' : '\n';
}

export function decodeText(content: string): DecodedText {
  const bom = content.startsWith(BOM);
  const rest = bom ? content.slice(1) : content;
  return { text: rest.replace(/\r\n?/g, '\n'), eol: detectEol(rest), bom };
}

export function encodeText(text: string, eol: Eol, bom: boolean): string {
  const body = eol === '\n' ? text : text.replace(/\n/g, eol);
  return bom ? BOM + body : body;
}

/** The indent unit the text uses: a tab, or a number of spaces (two when nothing tells). */
export function detectIndent(text: string): string {
  let tabLines = 0;
  let spaceLines = 0;
  let previous = 0;
  // Insertion order keeps the step met first ahead on equal counts.
  const steps = new Map<number, number>();
  let start = 0;
  for (let n = 0; n < INDENT_SAMPLE_LINES && start <= text.length; n++) {
    let end = text.indexOf('\n', start);
    if (end === -1) end = text.length;
    const line = text.slice(start, end);
    start = end + 1;
    if (line.trim() === '') continue;
    if (line.startsWith('\t')) {
      tabLines++;
      continue;
    }
    const indent = line.length - line.trimStart().length;
    if (indent > 0) spaceLines++;
    const step = Math.abs(indent - previous);
    if (INDENT_STEPS.has(step)) steps.set(step, (steps.get(step) ?? 0) + 1);
    previous = indent;
  }
  if (tabLines > spaceLines) return '\t';
  let best = 0;
  let bestCount = 0;
  for (const [step, count] of steps) {
    if (count > bestCount) {
      best = step;
      bestCount = count;
    }
  }
  return best > 0 ? ' '.repeat(best) : DEFAULT_INDENT;
}

/** The one stretch that differs between the texts, or null when they are equal. */
export function minimalChange(before: string, after: string): TextChange | null {
  if (before === after) return null;
  const m = Math.min(before.length, after.length);
  let p = 0;
  while (p < m && before.charCodeAt(p) === after.charCodeAt(p)) p++;
  let s = 0;
  while (s < m - p && before.charCodeAt(before.length - 1 - s) === after.charCodeAt(after.length - 1 - s)) s++;
  return { from: p, to: before.length - s, insert: after.slice(p, after.length - s) };
}
