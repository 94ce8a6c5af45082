// The expanded tree of one view as a flat list of rows, the glyphs that draw
// its branches, and the in-place update of the rows' container.

import type { DirEntry } from '../core/types';
import type { DirState } from './dirCache';

export type RowStatus = 'loading' | 'error' | null;

export interface TreeRow {
  entry: DirEntry;
  /** 0 for the root's entries, one more per expanded level. */
  depth: number;
  /** For each level from 0 to `depth`: whether that level's entry (last, the row's own) ends its list. */
  lastFlags: boolean[];
  /** An expanded directory. */
  open: boolean;
  /** For an expanded directory: its listing failed, has not arrived, or is there (null). */
  status: RowStatus;
}

export interface FlatTree {
  rows: TreeRow[];
  /** The root and every expanded directory reached that is not in error: the folders to watch. */
  shown: string[];
}

/** The pre-order walk of the expanded tree under `root`. */
export function flattenTree(
  root: string,
  dirs: ReadonlyMap<string, DirState>,
  open: ReadonlySet<string>,
  showHidden: boolean,
): FlatTree {
  const rows: TreeRow[] = [];
  const shown: string[] = [];
  const visit = (dir: string, flags: boolean[]): void => {
    const state = dirs.get(dir);
    if (state?.error != null) return;
    shown.push(dir);
    if (!state?.entries) return;
    const list = showHidden ? state.entries : state.entries.filter((e) => !e.hidden);
    list.forEach((entry, k) => {
      const lastFlags = [...flags, k === list.length - 1];
      const isOpen = entry.isDir && open.has(entry.path);
      rows.push({ entry, depth: flags.length, lastFlags, open: isOpen, status: isOpen ? statusOf(dirs.get(entry.path)) : null });
      if (isOpen) visit(entry.path, lastFlags);
    });
  };
  if (root !== '') visit(root, []);
  return { rows, shown };
}

function statusOf(state: DirState | undefined): RowStatus {
  if (state?.error != null) return 'error';
  return state?.entries ? null : 'loading';
}

/** The branch glyphs in front of a row's name. */
export function treePrefix(lastFlags: readonly boolean[]): string {
  const depth = lastFlags.length - 1;
  let prefix = '';
  for (let i = 0; i < depth; i++) prefix += lastFlags[i] ? '   ' : '│  ';
  return prefix + (lastFlags[depth] ? '└─ ' : '├─ ');
}

/**
 * Makes the container's children exactly `list`, in order, moving only what
 * must move: elements that stay are neither re-created nor re-inserted, so
 * their state (the selection mark, hover) survives.
 */
export function reconcileChildren(container: HTMLElement, list: readonly Element[]): void {
  const keep = new Set(list);
  for (const child of Array.from(container.children)) if (!keep.has(child)) child.remove();
  let current = container.firstElementChild;
  for (const el of list) {
    if (el === current) current = current.nextElementSibling;
    else container.insertBefore(el, current);
  }
}
