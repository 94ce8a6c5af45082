// The split tree of one main window. Every operation is a pure function: it returns a
// new value (sharing untouched subtrees) and never changes its input. When there is
// nothing to do, the input object itself comes back, so a caller can tell "unchanged"
// by identity.

export type Direction = 'left' | 'right' | 'up' | 'down';
export type Orientation = 'row' | 'column';

export interface LeafNode {
  readonly kind: 'leaf';
  readonly paneId: string;
}

export interface SplitNode {
  readonly kind: 'split';
  readonly orientation: Orientation;
  /** Share of the width ("row") or height ("column") given to `first`. */
  readonly ratio: number;
  readonly first: LayoutNode;
  readonly second: LayoutNode;
}

export type LayoutNode = LeafNode | SplitNode;

export interface Layout {
  readonly root: LayoutNode | null;
  readonly focused: string | null;
  readonly zoomed: string | null;
}

/** Steps from the root: 0 goes to `first`, 1 to `second`. */
export type LayoutPath = readonly (0 | 1)[];

/** A rectangle in the unit square of the layout area, y growing downwards. */
export interface UnitRect {
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
}

export interface SplitInfo {
  readonly path: LayoutPath;
  readonly orientation: Orientation;
  readonly ratio: number;
  readonly rect: UnitRect;
}

export interface LeafRemoval {
  readonly layout: Layout;
  readonly removedPaneId: string | null;
}

// A divider dragged to the very edge would leave a pane with no cells at all.
const MIN_RATIO = 0.05;
const MAX_RATIO = 0.95;
const WHOLE_AREA: UnitRect = { x: 0, y: 0, w: 1, h: 1 };

export function emptyLayout(): Layout {
  return { root: null, focused: null, zoomed: null };
}

export function leafNode(paneId: string): LeafNode {
  return { kind: 'leaf', paneId };
}

export function singleLayout(paneId: string): Layout {
  return { root: leafNode(paneId), focused: paneId, zoomed: null };
}

export function clampRatio(ratio: number): number {
  if (Number.isNaN(ratio)) return 0.5;
  return Math.min(MAX_RATIO, Math.max(MIN_RATIO, ratio));
}

export function leafOrder(node: LayoutNode | null): string[] {
  const ids: string[] = [];
  const walk = (n: LayoutNode): void => {
    if (n.kind === 'leaf') {
      ids.push(n.paneId);
    } else {
      walk(n.first);
      walk(n.second);
    }
  };
  if (node) walk(node);
  return ids;
}

export function firstLeaf(node: LayoutNode): string {
  let n = node;
  while (n.kind === 'split') n = n.first;
  return n.paneId;
}

function childRects(split: SplitNode, rect: UnitRect): [UnitRect, UnitRect] {
  const { x, y, w, h } = rect;
  if (split.orientation === 'row') {
    const a = w * split.ratio;
    return [
      { x, y, w: a, h },
      { x: x + a, y, w: w - a, h },
    ];
  }
  const a = h * split.ratio;
  return [
    { x, y, w, h: a },
    { x, y: y + a, w, h: h - a },
  ];
}

export function computeRects(node: LayoutNode | null, rect: UnitRect = WHOLE_AREA): Map<string, UnitRect> {
  const rects = new Map<string, UnitRect>();
  const walk = (n: LayoutNode, r: UnitRect): void => {
    if (n.kind === 'leaf') {
      rects.set(n.paneId, r);
      return;
    }
    const [a, b] = childRects(n, r);
    walk(n.first, a);
    walk(n.second, b);
  };
  if (node) walk(node, rect);
  return rects;
}

export function collectSplits(node: LayoutNode | null): SplitInfo[] {
  const splits: SplitInfo[] = [];
  const walk = (n: LayoutNode, path: (0 | 1)[], r: UnitRect): void => {
    if (n.kind === 'leaf') return;
    splits.push({ path, orientation: n.orientation, ratio: n.ratio, rect: r });
    const [a, b] = childRects(n, r);
    walk(n.first, [...path, 0], a);
    walk(n.second, [...path, 1], b);
  };
  if (node) walk(node, [], WHOLE_AREA);
  return splits;
}

/** Replaces the leaf of `paneId`; subtrees without it are shared, not copied. */
export function mapLeaf(node: LayoutNode, paneId: string, fn: (leaf: LeafNode) => LayoutNode): LayoutNode {
  if (node.kind === 'leaf') return node.paneId === paneId ? fn(node) : node;
  const first = mapLeaf(node.first, paneId, fn);
  const second = mapLeaf(node.second, paneId, fn);
  if (first === node.first && second === node.second) return node;
  return { ...node, first, second };
}

export function splitFocused(layout: Layout, direction: Direction, newPaneId: string): Layout {
  const orientation: Orientation = direction === 'down' ? 'column' : 'row';
  if (layout.root === null || layout.focused === null) return singleLayout(newPaneId);
  const root = mapLeaf(layout.root, layout.focused, (leaf) => ({
    kind: 'split',
    orientation,
    ratio: 0.5,
    first: leaf,
    second: leafNode(newPaneId),
  }));
  return { ...layout, root, focused: newPaneId };
}

/** Strict overlap: intervals that only touch at an end do not overlap. */
export function overlaps(a0: number, a1: number, b0: number, b1: number): boolean {
  return Math.max(a0, b0) < Math.min(a1, b1);
}

export function rectCenter(r: UnitRect): { x: number; y: number } {
  return { x: r.x + r.w / 2, y: r.y + r.h / 2 };
}

/**
 * Distance from the focused centre to a candidate centre along the direction's axis,
 * or null when the candidate does not lie in that direction.
 */
function distanceAlong(direction: string, from: { x: number; y: number }, to: { x: number; y: number }): number | null {
  switch (direction) {
    case 'left':
      return to.x < from.x ? from.x - to.x : null;
    case 'right':
      return to.x > from.x ? to.x - from.x : null;
    case 'up':
      return to.y < from.y ? from.y - to.y : null;
    case 'down':
      return to.y > from.y ? to.y - from.y : null;
    default:
      return null;
  }
}

export function findNeighbour(layout: Layout, direction: Direction): string | null {
  if (layout.root === null || layout.focused === null) return null;
  const rects = computeRects(layout.root);
  const f = rects.get(layout.focused);
  if (!f) return null;
  const centre = rectCenter(f);
  const horizontal = direction === 'left' || direction === 'right';
  let best: string | null = null;
  let bestDistance = Infinity;
  for (const [id, r] of rects) {
    if (id === layout.focused) continue;
    const alongside = horizontal
      ? overlaps(r.y, r.y + r.h, f.y, f.y + f.h)
      : overlaps(r.x, r.x + r.w, f.x, f.x + f.w);
    if (!alongside) continue;
    const d = distanceAlong(direction, centre, rectCenter(r));
    // Strictly smaller only: among equal distances the first in leaf order wins.
    if (d !== null && d < bestDistance) {
      best = id;
      bestDistance = d;
    }
  }
  return best;
}

export function focusDirection(layout: Layout, direction: Direction): Layout {
  const target = findNeighbour(layout, direction);
  if (target === null) return layout;
  return { ...layout, focused: target };
}

export function cycleFocus(layout: Layout, step: number): Layout {
  const order = leafOrder(layout.root);
  const n = order.length;
  if (n === 0 || layout.focused === null) return layout;
  const i = order.indexOf(layout.focused);
  if (i < 0) return layout;
  const next = (((i + step) % n) + n) % n;
  return { ...layout, focused: order[next] };
}

export function focusNextLeaf(layout: Layout): Layout {
  return cycleFocus(layout, 1);
}

export function swapLeaves(node: LayoutNode, a: string, b: string): LayoutNode {
  if (node.kind === 'leaf') {
    if (node.paneId === a) return leafNode(b);
    if (node.paneId === b) return leafNode(a);
    return node;
  }
  const first = swapLeaves(node.first, a, b);
  const second = swapLeaves(node.second, a, b);
  if (first === node.first && second === node.second) return node;
  return { ...node, first, second };
}

export function moveFocused(layout: Layout, direction: Direction): Layout {
  if (layout.root === null || layout.focused === null) return layout;
  const target = findNeighbour(layout, direction);
  if (target === null) return layout;
  return { ...layout, root: swapLeaves(layout.root, layout.focused, target) };
}

export function pathOf(node: LayoutNode, paneId: string): LayoutPath | null {
  if (node.kind === 'leaf') return node.paneId === paneId ? [] : null;
  const inFirst = pathOf(node.first, paneId);
  if (inFirst) return [0, ...inFirst];
  const inSecond = pathOf(node.second, paneId);
  if (inSecond) return [1, ...inSecond];
  return null;
}

export function nodeAtPath(node: LayoutNode | null, path: LayoutPath): LayoutNode | null {
  let n = node;
  for (const step of path) {
    if (n === null || n.kind === 'leaf') return null;
    n = step === 0 ? n.first : n.second;
  }
  return n;
}

export function removeAtPath(node: LayoutNode, path: LayoutPath): LayoutNode | null {
  if (path.length === 0) return null;
  if (node.kind === 'leaf') return node;
  const [step, ...rest] = path;
  if (rest.length === 0) return step === 0 ? node.second : node.first;
  const child = step === 0 ? node.first : node.second;
  // A shorter subtree cannot become null here: only the empty path removes a whole node.
  const replaced = removeAtPath(child, rest) ?? child;
  if (replaced === child) return node;
  return step === 0 ? { ...node, first: replaced } : { ...node, second: replaced };
}

export function removeLeaf(layout: Layout, paneId: string): LeafRemoval {
  if (layout.root === null) return { layout, removedPaneId: null };
  const path = pathOf(layout.root, paneId);
  if (path === null) return { layout, removedPaneId: null };
  if (path.length === 0) return { layout: emptyLayout(), removedPaneId: paneId };

  const root = removeAtPath(layout.root, path);
  let focused = layout.focused;
  if (focused === paneId) {
    // The sibling now sits where the parent split was.
    const sibling = nodeAtPath(root, path.slice(0, -1));
    focused = sibling ? firstLeaf(sibling) : null;
  }
  const zoomed = layout.zoomed === paneId ? null : layout.zoomed;
  return { layout: { root, focused, zoomed }, removedPaneId: paneId };
}

export function toggleZoomed(layout: Layout): Layout {
  if (layout.zoomed !== null) return { ...layout, zoomed: null };
  if (layout.focused !== null) return { ...layout, zoomed: layout.focused };
  return layout;
}

export function resizeFocused(layout: Layout, direction: Direction, step: number): Layout {
  if (layout.root === null || layout.focused === null) return layout;
  const path = pathOf(layout.root, layout.focused);
  if (path === null) return layout;
  const wanted: Orientation = direction === 'left' || direction === 'right' ? 'row' : 'column';
  const delta = direction === 'right' || direction === 'down' ? step : -step;
  for (let len = path.length - 1; len >= 0; len--) {
    const ancestorPath = path.slice(0, len);
    const ancestor = nodeAtPath(layout.root, ancestorPath);
    if (ancestor && ancestor.kind === 'split' && ancestor.orientation === wanted) {
      return setRatio(layout, ancestorPath, ancestor.ratio + delta);
    }
  }
  return layout;
}

export function setRatio(layout: Layout, path: LayoutPath, ratio: number): Layout {
  if (layout.root === null) return layout;
  const target = nodeAtPath(layout.root, path);
  if (target === null || target.kind !== 'split') return layout;
  const replace = (node: LayoutNode, depth: number): LayoutNode => {
    if (node.kind === 'leaf') return node;
    if (depth === path.length) return { ...node, ratio: clampRatio(ratio) };
    return path[depth] === 0
      ? { ...node, first: replace(node.first, depth + 1) }
      : { ...node, second: replace(node.second, depth + 1) };
  };
  return { ...layout, root: replace(layout.root, 0) };
}
