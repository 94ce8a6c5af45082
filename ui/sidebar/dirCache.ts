// What the file tree keeps of one listed folder, and the two ways an answer
// lands in it. Every request takes a tick from the tree's counter; an answer
// older than the last one accepted is dropped, so a slow reply never paints
// over a newer one.

import type { DirEntry, DirListing } from '../core/types';

export interface DirState {
  /** Null until the first answer. */
  entries: DirEntry[] | null;
  /** Null at a root. */
  parent: string | null;
  truncated: boolean;
  /** The failure text of the last accepted answer. */
  error: string | null;
  /** A listing request is in flight. */
  loading: boolean;
  /** Another listing was asked for while one was in flight. */
  again: boolean;
  /** Tick of the latest request started; -1 before the first. */
  started: number;
  /** Tick of the last accepted answer; -1 before the first. */
  filled: number;
}

export function emptyDirState(): DirState {
  return { entries: null, parent: null, truncated: false, error: null, loading: false, again: false, started: -1, filled: -1 };
}

/**
 * Same rows: the same entries in the same order with the same flags. Names are
 * not compared: an entry's path already ends in its name.
 */
export function sameEntries(old: readonly DirEntry[] | null, next: readonly DirEntry[]): boolean {
  if (old === null || old.length !== next.length) return false;
  return old.every(
    (a, i) => a.path === next[i].path && a.isDir === next[i].isDir && a.isSymlink === next[i].isSymlink && a.hidden === next[i].hidden,
  );
}

/**
 * Takes a listing answered for the request of tick `t`; true when what the tree
 * draws changed. An unchanged answer keeps the old list object.
 */
export function fill(state: DirState, listing: DirListing, t: number): boolean {
  if (t < state.filled) return false;
  state.filled = t;
  const changed = state.error !== null || state.truncated !== listing.truncated || !sameEntries(state.entries, listing.entries);
  state.parent = listing.parent;
  if (changed) {
    state.entries = listing.entries;
    state.truncated = listing.truncated;
    state.error = null;
  }
  return changed;
}

/** Takes a failure answered for the request of tick `t`; true when the shown error changed. */
export function fail(state: DirState, text: string, t: number): boolean {
  if (t < state.filled) return false;
  state.filled = t;
  const changed = state.error !== text;
  state.entries = [];
  state.truncated = false;
  state.error = text;
  return changed;
}

/** A listing's rejection as the text shown in its place. */
export function dirErrorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (typeof reason === 'object' && reason !== null && typeof (reason as { message?: unknown }).message === 'string') {
    return (reason as { message: string }).message;
  }
  return 'cannot read directory';
}
