// Pure helpers on path strings: showing paths and typing them into a shell.
//
// Native paths here are POSIX, where "\" is an ordinary file-name character. Drive paths
// ("C:\..." or "C:/...") can still reach the page (typed by a user, sent by a shell under
// a compatibility layer), and for those both separators count.

const ELLIPSIS = '\u2026';

export function isDrivePath(path: string): boolean {
  return /^[A-Za-z]:[\\/]/.test(path);
}

/** The separators that split a path: both for a drive path, "/" alone otherwise. */
function segmentsOf(path: string): string[] {
  const separators = isDrivePath(path) ? /[\\/]+/ : /\/+/;
  return path.split(separators).filter((s) => s !== '');
}

export function toPosixPath(path: string): string {
  if (!isDrivePath(path)) return path;
  const rest = path.slice(2).replace(/\\/g, '/').replace(/^\/+/, '');
  return `/${path[0].toLowerCase()}/${rest}`;
}

export function baseName(path: string): string {
  const pieces = segmentsOf(path);
  return pieces.length > 0 ? pieces[pieces.length - 1] : path;
}

/**
 * The folder part of a path: the text before its last separator, or null when
 * there is none past the first character (a name alone, or a file of "/").
 * A drive path keeps its root separator: "C:\a.txt" is in "C:\".
 */
export function dirName(path: string): string | null {
  const drive = isDrivePath(path);
  const cut = drive ? Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) : path.lastIndexOf('/');
  if (cut <= 0) return null;
  return drive && cut === 2 ? path.slice(0, 3) : path.slice(0, cut);
}

export function resolvePath(dir: string | null, path: string): string {
  if (dir === null || path.startsWith('/') || isDrivePath(path)) return path;
  const trailing = isDrivePath(dir) ? /[\\/]+$/ : /\/+$/;
  return `${dir.replace(trailing, '')}/${path}`;
}

/** The page's preview of the prompt's directory shortening. */
export function tailSegments(path: string, n: number): string {
  const pieces = path.split('/');
  if (n > 0) {
    const named = pieces.filter((p) => p !== '');
    return named.length > n ? named.slice(-n).join('/') : path;
  }
  if (pieces.length - 1 < 3) return path;
  return `${pieces[0]}/${pieces[1]}/.../${pieces[pieces.length - 1]}`;
}

export function shortenPath(path: string, max = 32): string {
  if (path.length <= max) return path;
  const sep = isDrivePath(path) && path.includes('\\') && !path.includes('/') ? '\\' : '/';
  const pieces = segmentsOf(path);
  if (pieces.length <= 2) return path;
  const candidate = [pieces[0], ELLIPSIS, ...pieces.slice(-2)].join(sep);
  if (candidate.length <= max) return candidate;
  return `${ELLIPSIS}${sep}${pieces[pieces.length - 1]}`;
}

/** The text as one POSIX shell word. */
export function shellQuote(text: string): string {
  if (text === '') return "''";
  if (/^[A-Za-z0-9_@%+=:,./-]+$/.test(text)) return text;
  return `'${text.replace(/'/g, `'\\''`)}'`;
}

// C0 controls, DEL and C1 controls. Quoting does not protect against them when the text
// is typed into a terminal: the line discipline and the shell's line editor act on
// them (a newline runs the line, Ctrl+C cancels it) before any quote is parsed.
const CONTROL_CHARACTER = /[\u0000-\u001f\u007f-\u009f]/;

export function hasControlCharacter(text: string): boolean {
  return CONTROL_CHARACTER.test(text);
}

/**
 * Whether a path from the core carries bytes that are not UTF-8: the core sends
 * each such byte as a lone surrogate (U+DC80 + byte), which no real text holds.
 * Such a path names its file exactly but cannot be sent back or typed, so every
 * action on it is refused.
 */
export function hasRawBytes(path: string): boolean {
  for (let i = 0; i < path.length; i++) {
    const c = path.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff) {
      const next = path.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        i++;
        continue;
      }
      return true;
    }
    if (c >= 0xdc00 && c <= 0xdfff) return true;
  }
  return false;
}

/**
 * The path as one shell word for typing into a terminal, or null (refused) when it holds
 * a control character. Every place that types a path into a shell goes through this.
 */
export function shellQuotePath(path: string): string | null {
  if (hasControlCharacter(path) || hasRawBytes(path)) return null;
  return shellQuote(path);
}

/** The last n non-empty segments joined by "/" (all of them when there are fewer). */
export function lastSegments(path: string, n: number): string {
  return segmentsOf(path).slice(-n).join('/');
}
