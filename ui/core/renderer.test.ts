// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { emptyLayout, leafNode, type Layout, type LayoutNode, type LayoutPath } from '../model/layout';
import { percentText, ratioFromPointer, renderLayout, type LayoutRenderContext, type RenderedPane } from './renderer';

function pane(id: string): RenderedPane & { refits: number } {
  const el = document.createElement('div');
  el.className = 'pane';
  el.dataset.id = id;
  const p = { el, refits: 0, refit: () => p.refits++ };
  return p;
}

const split = (orientation: 'row' | 'column', first: LayoutNode, second: LayoutNode, ratio = 0.5): LayoutNode => ({
  kind: 'split',
  orientation,
  ratio,
  first,
  second,
});

// A | (B over C)
const threePanes: Layout = {
  root: split('row', leafNode('A'), split('column', leafNode('B'), leafNode('C'))),
  focused: 'B',
  zoomed: null,
};

let reported: [LayoutPath, number][];
let ctx: LayoutRenderContext;
let panes: Map<string, ReturnType<typeof pane>>;

beforeEach(() => {
  reported = [];
  panes = new Map(['A', 'B', 'C'].map((id) => [id, pane(id)]));
  const container = document.createElement('div');
  container.className = 'layout-root';
  document.body.append(container);
  // The layout root on screen: 800 x 600 at (100, 50).
  container.getBoundingClientRect = () => ({ left: 100, top: 50, width: 800, height: 600 }) as DOMRect;
  ctx = { container, panes, onRatioChange: (path, ratio) => reported.push([path, ratio]) };
});

afterEach(() => {
  document.body.innerHTML = '';
  document.body.removeAttribute('style');
  vi.unstubAllGlobals();
});

function box(p: RenderedPane): string[] {
  const s = p.el.style;
  return [s.display, s.left, s.top, s.width, s.height];
}

function dividers(): HTMLElement[] {
  return Array.from(ctx.container.querySelectorAll<HTMLElement>('.divider'));
}

describe('renderLayout', () => {
  test('A | (B over C): panes placed in percentages, dividers in pre-order', () => {
    renderLayout(threePanes, ctx);
    expect(Array.from(ctx.container.children).slice(0, 3)).toEqual(['A', 'B', 'C'].map((id) => panes.get(id)!.el));
    expect(box(panes.get('A')!)).toEqual(['block', '0%', '0%', '50%', '100%']);
    expect(box(panes.get('B')!)).toEqual(['block', '50%', '0%', '50%', '50%']);
    expect(box(panes.get('C')!)).toEqual(['block', '50%', '50%', '50%', '50%']);
    expect(panes.get('A')!.el.style.position).toBe('absolute');
    expect(['A', 'B', 'C'].map((id) => panes.get(id)!.el.classList.contains('focused'))).toEqual([false, true, false]);
    expect(['A', 'B', 'C'].map((id) => panes.get(id)!.refits)).toEqual([1, 1, 1]);

    const [row, column] = dividers();
    expect(dividers()).toHaveLength(2);
    expect(row.className).toBe('divider divider-row');
    expect([row.style.left, row.style.top, row.style.height]).toEqual(['50%', '0%', '100%']);
    expect(column.className).toBe('divider divider-column');
    expect([column.style.top, column.style.left, column.style.width]).toEqual(['50%', '50%', '50%']);
    // Dividers come after the panes.
    expect(ctx.container.lastElementChild).toBe(column);
  });

  test('drawing again replaces the dividers and moves the focus class', () => {
    renderLayout(threePanes, ctx);
    renderLayout({ ...threePanes, focused: 'C' }, ctx);
    expect(dividers()).toHaveLength(2);
    expect(ctx.container.children).toHaveLength(5);
    expect(['A', 'B', 'C'].map((id) => panes.get(id)!.el.classList.contains('focused'))).toEqual([false, false, true]);
  });

  test('a pane not in the tree is hidden, not removed', () => {
    panes.set('D', pane('D'));
    renderLayout(threePanes, ctx);
    const d = panes.get('D')!;
    expect(d.el.parentElement).toBe(ctx.container);
    expect(d.el.style.display).toBe('none');
    expect(d.refits).toBe(0);
  });

  test('an empty layout hides every pane and draws no divider', () => {
    renderLayout(threePanes, ctx);
    renderLayout(emptyLayout(), ctx);
    expect([...panes.values()].map((p) => p.el.style.display)).toEqual(['none', 'none', 'none']);
    expect(dividers()).toEqual([]);
    expect(ctx.container.children).toHaveLength(3);
  });

  test('a zoomed pane is shown alone over the whole area, focused, without dividers', () => {
    renderLayout({ ...threePanes, zoomed: 'C' }, ctx);
    const c = panes.get('C')!;
    expect(box(c)).toEqual(['block', '0%', '0%', '100%', '100%']);
    expect(c.el.classList.contains('focused')).toBe(true);
    expect(c.refits).toBe(1);
    expect(['A', 'B'].map((id) => panes.get(id)!.el.style.display)).toEqual(['none', 'none']);
    expect(dividers()).toEqual([]);
  });

  test('zoom on an id with no pane draws the layout unzoomed', () => {
    renderLayout({ ...threePanes, zoomed: 'gone' }, ctx);
    expect(box(panes.get('C')!)).toEqual(['block', '50%', '50%', '50%', '50%']);
    expect(dividers()).toHaveLength(2);
  });
});

test('percentText writes the shortest exact decimal', () => {
  expect([0.5, 0, 1, 0.25, 0.125].map(percentText)).toEqual(['50%', '0%', '100%', '25%', '12.5%']);
  expect(percentText(1 / 3)).toBe('33.33333333333333%');
  expect(parseFloat(percentText(1 / 3))).toBe((1 / 3) * 100);
});

test('ratioFromPointer: the split line under the pointer, 0.5 for a split of no size', () => {
  const rect = { x: 0.5, y: 0, w: 0.5, h: 0.5 };
  expect(ratioFromPointer(rect, 'row', { x: 600, y: 0 }, { width: 800, height: 600 })).toBeCloseTo(0.5);
  expect(ratioFromPointer(rect, 'column', { x: 0, y: 60 }, { width: 800, height: 600 })).toBeCloseTo(0.2);
  expect(ratioFromPointer(rect, 'row', { x: 0, y: 0 }, { width: 800, height: 600 })).toBeCloseTo(-1);
  expect(ratioFromPointer({ ...rect, w: 0 }, 'row', { x: 600, y: 0 }, { width: 800, height: 600 })).toBe(0.5);
  expect(ratioFromPointer({ ...rect, h: 0 }, 'column', { x: 0, y: 60 }, { width: 800, height: 600 })).toBe(0.5);
});

describe('dragging a divider', () => {
  let frames: (() => void)[];
  beforeEach(() => {
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (f: () => void) => frames.push(f));
    vi.stubGlobal('cancelAnimationFrame', (id: number) => (frames[id - 1] = () => undefined));
  });
  const runFrames = (): void => {
    const due = frames;
    frames = [];
    due.forEach((f) => f());
  };
  // jsdom has no PointerEvent; a mouse event of the same type carries what the drag reads.
  const pointer = (target: EventTarget, type: string, x: number, y: number): boolean =>
    target.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, bubbles: true, cancelable: true }));

  test('without moves, pointer up still reports its position and restores the body', () => {
    document.body.style.cursor = 'wait';
    renderLayout(threePanes, ctx);
    const [row] = dividers();
    expect(pointer(row, 'pointerdown', 500, 300)).toBe(false);
    expect(row.classList.contains('active')).toBe(true);
    expect(document.body.style.cursor).toBe('col-resize');
    expect(document.body.style.getPropertyValue('user-select')).toBe('none');
    pointer(window, 'pointerup', 340, 300);
    expect(reported).toEqual([[[], 0.3]]);
    expect(document.body.style.cursor).toBe('wait');
    expect(document.body.style.getPropertyValue('user-select')).toBe('');
  });

  test('moves are reported once per frame with the latest position, clamped, across redraws', () => {
    renderLayout(threePanes, ctx);
    const column = dividers()[1];
    pointer(column, 'pointerdown', 700, 350);
    expect(document.body.style.cursor).toBe('row-resize');
    pointer(window, 'pointermove', 700, 110);
    pointer(window, 'pointermove', 700, 170);
    expect(reported).toEqual([]);
    runFrames();
    // (170 - 50) / 600: 0.2 of the right column's height.
    expect(reported.map(([p, r]) => [p, +r.toFixed(6)])).toEqual([[[1], 0.2]]);
    // The controller redraws: the drag goes on with new divider elements.
    renderLayout(threePanes, ctx);
    expect(dividers()[1].classList.contains('active')).toBe(false);
    pointer(window, 'pointermove', 700, 2000);
    runFrames();
    runFrames();
    pointer(window, 'pointermove', 700, -500);
    pointer(window, 'pointerup', 700, -500);
    runFrames();
    expect(reported.slice(1)).toEqual([
      [[1], 0.95],
      [[1], 0.05],
    ]);
    // Ended: further moves report nothing.
    pointer(window, 'pointermove', 700, 300);
    runFrames();
    expect(reported).toHaveLength(3);
  });

  test('a cancelled pointer ends the drag at the last move and restores the body', () => {
    renderLayout(threePanes, ctx);
    pointer(dividers()[0], 'pointerdown', 500, 300);
    pointer(window, 'pointermove', 260, 300);
    pointer(window, 'pointercancel', 0, 0);
    runFrames();
    expect(reported).toEqual([[[], 0.2]]);
    expect(document.body.style.cursor).toBe('');
    expect(document.body.style.getPropertyValue('user-select')).toBe('');
    pointer(window, 'pointerup', 700, 300);
    expect(reported).toHaveLength(1);
  });

  test('a layout root of no size gives the middle or a bound', () => {
    ctx.container.getBoundingClientRect = () => ({ left: 0, top: 0, width: 0, height: 0 }) as DOMRect;
    renderLayout(threePanes, ctx);
    pointer(dividers()[0], 'pointerdown', 0, 0);
    pointer(window, 'pointerup', 0, 0);
    pointer(dividers()[0], 'pointerdown', 5, 0);
    pointer(window, 'pointerup', 5, 0);
    expect(reported).toEqual([
      [[], 0.5],
      [[], 0.95],
    ]);
  });
});
