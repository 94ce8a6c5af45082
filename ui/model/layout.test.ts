import { describe, expect, it } from 'vitest';
import {
  clampRatio,
  collectSplits,
  computeRects,
  cycleFocus,
  emptyLayout,
  findNeighbour,
  focusDirection,
  focusNextLeaf,
  leafNode,
  leafOrder,
  moveFocused,
  nodeAtPath,
  removeAtPath,
  removeLeaf,
  resizeFocused,
  setRatio,
  singleLayout,
  splitFocused,
  toggleZoomed,
  type Layout,
  type LayoutNode,
} from './layout';

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const v of Object.values(value)) deepFreeze(v);
  }
  return value;
}

const leaf = leafNode;
const row = (first: LayoutNode, second: LayoutNode, ratio = 0.5): LayoutNode => ({
  kind: 'split',
  orientation: 'row',
  ratio,
  first,
  second,
});
const col = (first: LayoutNode, second: LayoutNode, ratio = 0.5): LayoutNode => ({
  kind: 'split',
  orientation: 'column',
  ratio,
  first,
  second,
});
const lay = (root: LayoutNode | null, focused: string | null, zoomed: string | null = null): Layout =>
  deepFreeze({ root, focused, zoomed });

// A | (B over C)
const aBC = row(leaf('A'), col(leaf('B'), leaf('C')));
// (A over B) | (C over D)
const corner = row(col(leaf('A'), leaf('B')), col(leaf('C'), leaf('D')));

describe('layout operations', () => {
  // `same` means the result must be the very input object (nothing to do).
  const cases: { name: string; run: (l: Layout) => Layout; input: Layout; expected: Layout | 'same' }[] = [
    {
      name: 'split on the empty layout gives a single focused leaf',
      input: lay(null, null),
      run: (l) => splitFocused(l, 'down', 'N'),
      expected: singleLayout('N'),
    },
    {
      name: 'split down stacks the new pane under the focused one',
      input: lay(leaf('A'), 'A'),
      run: (l) => splitFocused(l, 'down', 'N'),
      expected: lay(col(leaf('A'), leaf('N')), 'N'),
    },
    {
      name: 'split right puts the new pane beside it and keeps the zoom',
      input: lay(aBC, 'C', 'C'),
      run: (l) => splitFocused(l, 'right', 'N'),
      expected: lay(row(leaf('A'), col(leaf('B'), row(leaf('C'), leaf('N')))), 'N', 'C'),
    },
    {
      name: 'focus right from A picks B, first in leaf order among equal distances',
      input: lay(aBC, 'A'),
      run: (l) => focusDirection(l, 'right'),
      expected: lay(aBC, 'B'),
    },
    {
      name: 'a single pane has no neighbour to focus',
      input: lay(leaf('A'), 'A'),
      run: (l) => focusDirection(l, 'left'),
      expected: 'same',
    },
    {
      name: 'a single pane has no neighbour to move to',
      input: lay(leaf('A'), 'A'),
      run: (l) => moveFocused(l, 'right'),
      expected: 'same',
    },
    {
      name: 'focus without a focused pane is unchanged',
      input: lay(aBC, null),
      run: (l) => focusDirection(l, 'right'),
      expected: 'same',
    },
    {
      name: 'focus_next wraps from the last pane to the first',
      input: lay(aBC, 'C'),
      run: focusNextLeaf,
      expected: lay(aBC, 'A'),
    },
    {
      name: 'a negative cycle step wraps backwards',
      input: lay(aBC, 'A'),
      run: (l) => cycleFocus(l, -1),
      expected: lay(aBC, 'C'),
    },
    {
      name: 'cycling with a focus outside the tree is unchanged',
      input: lay(aBC, 'Z'),
      run: focusNextLeaf,
      expected: 'same',
    },
    {
      name: 'move right swaps the panes and the focus follows the id',
      input: lay(row(leaf('A'), leaf('B'), 0.3), 'A'),
      run: (l) => moveFocused(l, 'right'),
      expected: lay(row(leaf('B'), leaf('A'), 0.3), 'A'),
    },
    {
      name: 'removing the root leaf gives the empty layout',
      input: lay(leaf('A'), 'A', 'A'),
      run: (l) => removeLeaf(l, 'A').layout,
      expected: emptyLayout(),
    },
    {
      name: 'removing an id that is not in the tree is unchanged',
      input: lay(aBC, 'A'),
      run: (l) => removeLeaf(l, 'Z').layout,
      expected: 'same',
    },
    {
      name: 'removing from the empty layout is unchanged',
      input: lay(null, null),
      run: (l) => removeLeaf(l, 'A').layout,
      expected: 'same',
    },
    {
      name: 'removing the focused pane whose sibling is a split focuses its first leaf',
      input: lay(row(leaf('A'), col(row(leaf('B'), leaf('C')), leaf('D')), 0.7), 'A'),
      run: (l) => removeLeaf(l, 'A').layout,
      expected: lay(col(row(leaf('B'), leaf('C')), leaf('D')), 'B'),
    },
    {
      name: 'removing a nested focused pane focuses the sibling in its place',
      input: lay(aBC, 'B'),
      run: (l) => removeLeaf(l, 'B').layout,
      expected: lay(row(leaf('A'), leaf('C')), 'C'),
    },
    {
      name: 'removing an unfocused pane keeps the focus',
      input: lay(aBC, 'A'),
      run: (l) => removeLeaf(l, 'C').layout,
      expected: lay(row(leaf('A'), leaf('B')), 'A'),
    },
    {
      name: 'removing the zoomed pane clears the zoom',
      input: lay(aBC, 'A', 'C'),
      run: (l) => removeLeaf(l, 'C').layout,
      expected: lay(row(leaf('A'), leaf('B')), 'A'),
    },
    {
      name: 'zoom takes the focused pane',
      input: lay(aBC, 'B'),
      run: toggleZoomed,
      expected: lay(aBC, 'B', 'B'),
    },
    {
      name: 'zoom without a focus is unchanged',
      input: lay(null, null),
      run: toggleZoomed,
      expected: 'same',
    },
    {
      name: 'resize up among side-by-side panes only is unchanged',
      input: lay(row(leaf('A'), leaf('B')), 'A'),
      run: (l) => resizeFocused(l, 'up', 0.03),
      expected: 'same',
    },
    {
      name: 'resize right moves the nearest row divider right, from the second subtree too',
      input: lay(aBC, 'C'),
      run: (l) => resizeFocused(l, 'right', 0.1),
      expected: lay(row(leaf('A'), col(leaf('B'), leaf('C')), 0.6), 'C'),
    },
    {
      name: 'resize up moves the nearest column divider up',
      input: lay(aBC, 'C'),
      run: (l) => resizeFocused(l, 'up', 0.1),
      expected: lay(row(leaf('A'), col(leaf('B'), leaf('C'), 0.4)), 'C'),
    },
    {
      name: 'resize right clamps at 0.95',
      input: lay(row(leaf('A'), leaf('B'), 0.93), 'A'),
      run: (l) => resizeFocused(l, 'right', 0.03),
      expected: lay(row(leaf('A'), leaf('B'), 0.95), 'A'),
    },
    {
      name: 'resize without a root is unchanged',
      input: lay(null, null),
      run: (l) => resizeFocused(l, 'right', 0.03),
      expected: 'same',
    },
    {
      name: 'setRatio 0 stores 0.05',
      input: lay(aBC, 'A'),
      run: (l) => setRatio(l, [1], 0),
      expected: lay(row(leaf('A'), col(leaf('B'), leaf('C'), 0.05)), 'A'),
    },
    {
      name: 'setRatio 1 stores 0.95',
      input: lay(aBC, 'A'),
      run: (l) => setRatio(l, [], 1),
      expected: lay(row(leaf('A'), col(leaf('B'), leaf('C')), 0.95), 'A'),
    },
    {
      name: 'setRatio NaN stores 0.5',
      input: lay(row(leaf('A'), leaf('B'), 0.2), 'A'),
      run: (l) => setRatio(l, [], NaN),
      expected: lay(row(leaf('A'), leaf('B'), 0.5), 'A'),
    },
    {
      name: 'setRatio on a path ending at a leaf is unchanged',
      input: lay(aBC, 'A'),
      run: (l) => setRatio(l, [0], 0.3),
      expected: 'same',
    },
    {
      name: 'setRatio on a path leading nowhere is unchanged',
      input: lay(aBC, 'A'),
      run: (l) => setRatio(l, [0, 1, 0], 0.3),
      expected: 'same',
    },
    {
      name: 'setRatio without a root is unchanged',
      input: lay(null, null),
      run: (l) => setRatio(l, [], 0.3),
      expected: 'same',
    },
  ];

  it.each(cases)('$name', ({ input, run, expected }) => {
    const before = JSON.stringify(input);
    const result = run(input);
    if (expected === 'same') expect(result).toBe(input);
    else expect(result).toEqual(expected);
    expect(JSON.stringify(input)).toBe(before);
  });

  it('returns to the unzoomed layout after two zoom toggles', () => {
    const l = lay(aBC, 'A');
    expect(toggleZoomed(toggleZoomed(l))).toEqual(l);
  });

  it('swaps back on move left after move right', () => {
    const l = lay(row(leaf('A'), leaf('B')), 'A');
    expect(moveFocused(moveFocused(l, 'right'), 'left')).toEqual(l);
  });

  it('stops repeated resize steps at the bound', () => {
    let l = lay(row(leaf('A'), leaf('B')), 'B');
    for (let i = 0; i < 40; i++) l = resizeFocused(l, 'right', 0.03);
    expect((l.root as { ratio: number }).ratio).toBe(0.95);
    for (let i = 0; i < 40; i++) l = resizeFocused(l, 'left', 0.03);
    expect((l.root as { ratio: number }).ratio).toBe(0.05);
  });

  it('shares the untouched subtrees', () => {
    const left = col(leaf('A'), leaf('B'));
    const l = lay(row(left, leaf('C')), 'C');
    const split = splitFocused(l, 'down', 'N');
    expect((split.root as { first: LayoutNode }).first).toBe(left);
  });

  it('reports what it removed', () => {
    expect(removeLeaf(lay(aBC, 'A'), 'B').removedPaneId).toBe('B');
    expect(removeLeaf(lay(aBC, 'A'), 'Z').removedPaneId).toBeNull();
    expect(removeLeaf(lay(leaf('A'), 'A'), 'A').removedPaneId).toBe('A');
  });
});

describe('neighbours', () => {
  it('never counts panes that meet only at a corner', () => {
    // (A over B) | (C over D): from B, C lies to the right but shares only the corner
    // point (0.5, 0.5); it comes first in leaf order, so a loose overlap test would pick it.
    expect(findNeighbour(lay(corner, 'B'), 'right')).toBe('D');
    expect(findNeighbour(lay(corner, 'C'), 'left')).toBe('A');
    expect(findNeighbour(lay(corner, 'D'), 'up')).toBe('C');
  });

  it('measures along the direction only and knows only four directions', () => {
    // From A, B's and C's centres are equally far along x however unequal their heights.
    const l = lay(row(leaf('A'), col(leaf('B'), leaf('C'), 0.1)), 'A');
    expect(findNeighbour(l, 'right')).toBe('B');
    expect(findNeighbour(l, 'left')).toBeNull();
    expect(findNeighbour(l, 'sideways' as never)).toBeNull();
  });

  it('has no neighbour for a focus outside the tree', () => {
    expect(findNeighbour(lay(aBC, 'Z'), 'right')).toBeNull();
  });
});

describe('geometry', () => {
  it('gives rectangles in leaf order', () => {
    const rects = computeRects(aBC);
    expect([...rects.keys()]).toEqual(['A', 'B', 'C']);
    expect(rects.get('C')).toEqual({ x: 0.5, y: 0.5, w: 0.5, h: 0.5 });
    expect(computeRects(null).size).toBe(0);
    expect(leafOrder(aBC)).toEqual(['A', 'B', 'C']);
    expect(leafOrder(null)).toEqual([]);
  });

  it('collects the splits in pre-order with their paths and rects', () => {
    expect(collectSplits(aBC)).toEqual([
      { path: [], orientation: 'row', ratio: 0.5, rect: { x: 0, y: 0, w: 1, h: 1 } },
      { path: [1], orientation: 'column', ratio: 0.5, rect: { x: 0.5, y: 0, w: 0.5, h: 1 } },
    ]);
    expect(collectSplits(leaf('A'))).toEqual([]);
  });

  it('clamps ratios', () => {
    expect([clampRatio(NaN), clampRatio(-1), clampRatio(0.3), clampRatio(2)]).toEqual([0.5, 0.05, 0.3, 0.95]);
  });

  it('walks and cuts paths', () => {
    expect(nodeAtPath(aBC, [1, 0])).toEqual(leaf('B'));
    expect(nodeAtPath(aBC, [0, 0])).toBeNull();
    expect(nodeAtPath(null, [])).toBeNull();
    expect(removeAtPath(aBC, [])).toBeNull();
    expect(removeAtPath(aBC, [1, 1])).toEqual(row(leaf('A'), leaf('B')));
    expect(removeAtPath(aBC, [0, 1])).toBe(aBC);
  });
});
