// Draws a window's layout into its layout root: every pane element placed
// absolutely in percentages of the root, panes outside the tree hidden (never
// removed: their terminals keep their state), a zoomed pane alone, and one
// draggable divider per split. Nothing is kept between calls; each call builds
// the dividers anew from the layout.

import { holdBodyForDrag } from './bodyDrag';
import { clampRatio, collectSplits, computeRects, type Layout, type LayoutPath, type Orientation, type UnitRect } from '../model/layout';

/** What the renderer needs of a pane: its element, and a refit once it is placed. */
export interface RenderedPane {
  readonly el: HTMLElement;
  refit(): void;
}

export interface LayoutRenderContext {
  /** The layout root, a `div` with class "layout-root". */
  container: HTMLElement;
  /** The window's visible panes, in the order they were added. */
  panes: ReadonlyMap<string, RenderedPane>;
  /** A split's new ratio, clamped, while and when its divider is dragged. */
  onRatioChange: (path: LayoutPath, ratio: number) => void;
}

const WHOLE_AREA: UnitRect = { x: 0, y: 0, w: 1, h: 1 };

/** A fraction of the layout root as a CSS percentage, in the shortest exact form. */
export function percentText(fraction: number): string {
  return `${fraction * 100}%`;
}

export function renderLayout(layout: Layout, context: LayoutRenderContext): void {
  const { container, panes } = context;
  for (const pane of panes.values()) {
    if (pane.el.parentElement !== container) container.append(pane.el);
  }
  for (const child of Array.from(container.children)) if (child.classList.contains('divider')) child.remove();

  if (layout.root === null) {
    for (const pane of panes.values()) pane.el.style.display = 'none';
    return;
  }

  const zoomed = layout.zoomed !== null ? panes.get(layout.zoomed) : undefined;
  if (zoomed) {
    placePane(zoomed, WHOLE_AREA, true);
    zoomed.refit();
    for (const pane of panes.values()) if (pane !== zoomed) pane.el.style.display = 'none';
    return;
  }

  const rects = computeRects(layout.root);
  for (const [id, pane] of panes) {
    const rect = rects.get(id);
    if (!rect) {
      pane.el.style.display = 'none';
      continue;
    }
    placePane(pane, rect, id === layout.focused);
    pane.refit();
  }
  drawDividers(layout, context);
}

export function placePane(pane: RenderedPane, rect: UnitRect, focused: boolean): void {
  const s = pane.el.style;
  s.position = 'absolute';
  s.left = percentText(rect.x);
  s.top = percentText(rect.y);
  s.width = percentText(rect.w);
  s.height = percentText(rect.h);
  s.display = 'block';
  pane.el.classList.toggle('focused', focused);
}

export function drawDividers(layout: Layout, context: LayoutRenderContext): void {
  for (const split of collectSplits(layout.root)) {
    const { rect, ratio } = split;
    const divider = document.createElement('div');
    divider.classList.add('divider', split.orientation === 'row' ? 'divider-row' : 'divider-column');
    if (split.orientation === 'row') {
      divider.style.left = percentText(rect.x + rect.w * ratio);
      divider.style.top = percentText(rect.y);
      divider.style.height = percentText(rect.h);
    } else {
      divider.style.top = percentText(rect.y + rect.h * ratio);
      divider.style.left = percentText(rect.x);
      divider.style.width = percentText(rect.w);
    }
    attachDividerDrag(divider, split.path, split.orientation, rect, context);
    context.container.append(divider);
  }
}

/** The ratio that puts the split line under the pointer, unclamped. */
export function ratioFromPointer(
  rect: UnitRect,
  orientation: Orientation,
  point: { x: number; y: number },
  size: { width: number; height: number },
): number {
  if (orientation === 'row') {
    const u = point.x / size.width - rect.x;
    return rect.w === 0 ? 0.5 : u / rect.w;
  }
  const u = point.y / size.height - rect.y;
  return rect.h === 0 ? 0.5 : u / rect.h;
}

export function attachDividerDrag(
  divider: HTMLElement,
  path: LayoutPath,
  orientation: Orientation,
  rect: UnitRect,
  context: LayoutRenderContext,
): void {
  divider.addEventListener('pointerdown', (down) => {
    down.preventDefault();
    divider.classList.add('active');
    // Measured once: the root does not move while a divider is dragged.
    const box = context.container.getBoundingClientRect();
    const size = { width: box.width, height: box.height };
    const ratioOf = (e: PointerEvent): number =>
      clampRatio(ratioFromPointer(rect, orientation, { x: e.clientX - box.left, y: e.clientY - box.top }, size));

    const restoreBody = holdBodyForDrag(orientation === 'row' ? 'col-resize' : 'row-resize');

    // Moves are reported at most once per displayed frame, with the latest position.
    let pending: number | null = null;
    let frame: number | null = null;
    const onFrame = (): void => {
      frame = null;
      if (pending !== null) {
        const ratio = pending;
        pending = null;
        context.onRatioChange(path, ratio);
      }
    };
    const onMove = (e: PointerEvent): void => {
      pending = ratioOf(e);
      if (frame === null) frame = requestAnimationFrame(onFrame);
    };
    const end = (): void => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      restoreBody();
    };
    const onUp = (e: PointerEvent): void => {
      end();
      context.onRatioChange(path, ratioOf(e));
    };
    // The browser took the pointer away (a touch turned into a scroll, the
    // window lost it): the drag ends where the last move left it, since a
    // cancel carries no position worth trusting.
    const onCancel = (): void => {
      const last = pending;
      end();
      if (last !== null) context.onRatioChange(path, last);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
  });
}
