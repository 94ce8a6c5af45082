// The editor's open files: what a tab holds, how the strip labels it, and the
// text shown when a file cannot be read or written.

import type { EditorState, StateEffect, Text } from '@codemirror/state';

import { baseName, lastSegments } from '../model/paths';
import type { FileStamp } from '../core/types';
import type { Eol } from './editorText';

export interface EditorTab {
  /** As the core returned it for the file; what is read, saved and shown. */
  readonly path: string;
  /**
   * The file's canonical path as the core returned it: the tab's identity, so
   * that "g.txt", "./g.txt", "../dir/g.txt" and a link to it share one tab.
   */
  readonly canonical: string;
  /** The tab's editor state while it is not in the view. */
  state: EditorState;
  /** The view's scroll position when the tab was left. */
  scroll: StateEffect<unknown> | null;
  /** The text as last loaded or saved; the tab is dirty while its document differs. */
  saved: Text;
  dirty: boolean;
  /** The disk stamp `saved` corresponds to; replaced whole by a save or reload. */
  stamp: FileStamp;
  eol: Eol;
  bom: boolean;
  /** Display name of the loaded language. */
  language: string | null;
  saving: boolean;
  warning: string | null;
}

/** Base names, or the last two segments for tabs that share a base name. */
export function tabLabels(paths: readonly string[]): string[] {
  const bases = paths.map(baseName);
  const seen = new Map<string, number>();
  for (const b of bases) seen.set(b, (seen.get(b) ?? 0) + 1);
  return paths.map((p, i) => ((seen.get(bases[i]) ?? 0) > 1 ? lastSegments(p, 2) : bases[i]));
}

export function fileErrorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return 'cannot open file';
}

export function sameStamp(a: FileStamp, b: FileStamp): boolean {
  return a.modifiedMs === b.modifiedMs && a.size === b.size;
}
