// Three holds on how the terminal widget (xterm.js 5.5, pinned in package.json)
// schedules its drawing, which it offers no option for. All reach into the
// widget's render service, checked at every call; where it is not there as
// expected (another version, the headless widget) they change nothing and say so.
//
// - Each frame in which the widget's buffer scrolled, its selection layer asks
//   the renderer to show the selection again, and the DOM renderer rebuilds
//   every row for it, even when there is no selection before or after: during
//   a flood every row was rebuilt twice a frame, and once more however rarely
//   the pane is meant to be drawn (floodPace.ts). Such a redraw is skipped.
// - The widget's requests to redraw rows, from which it asks for an animation
//   frame, can be routed through a gate that decides when each goes on.
// - What the widget has waiting for its next animation frame can be drawn now.

import type { Terminal } from '@xterm/xterm';

type Cell = [number, number] | undefined;

interface RenderDebouncer {
  refresh(start: number | undefined, end: number | undefined, rowCount: number): void;
  _animationFrame?: number;
  _innerRefresh?: () => void;
}

interface RenderService {
  _renderDebouncer: RenderDebouncer;
  handleSelectionChanged(start: Cell, end: Cell, columnSelectMode: boolean): void;
}

function renderService(term: Terminal): RenderService | null {
  const service = (term as unknown as { _core?: { _renderService?: Partial<RenderService> } })._core?._renderService;
  if (typeof service?.handleSelectionChanged !== 'function') return null;
  if (typeof service._renderDebouncer?.refresh !== 'function') return null;
  return service as RenderService;
}

/** Skips redraws for a selection that is not there before or after; false where the widget cannot be reached. */
export function skipEmptySelectionRedraws(term: Terminal): boolean {
  const service = renderService(term);
  if (!service) return false;
  const redraw = service.handleSelectionChanged.bind(service);
  // Not known at first: the first change is always drawn.
  let shown = true;
  service.handleSelectionChanged = (start, end, columnSelectMode) => {
    const selected = start !== undefined && end !== undefined;
    if (!selected && !shown) return;
    shown = selected;
    redraw(start, end, columnSelectMode);
  };
  return true;
}

/**
 * Routes the widget's redraw requests (rows `start` to `end` of a grid of
 * `rows`) through `gate`. Gives the widget's own request, which the gate calls
 * to pass one on, or null where the widget cannot be reached.
 */
export function gateRedraws(
  term: Terminal,
  gate: (start: number, end: number, rows: number) => void,
): ((start: number, end: number, rows: number) => void) | null {
  const service = renderService(term);
  if (!service) return null;
  const debouncer = service._renderDebouncer;
  const refresh = debouncer.refresh.bind(debouncer);
  debouncer.refresh = (start, end, rows) => gate(start ?? 0, end ?? rows - 1, rows);
  return refresh;
}

/** Draws what the widget has waiting for its next frame, now; false when nothing was waiting or it cannot. */
export function drawWaitingNow(term: Terminal): boolean {
  const scheduler = renderService(term)?._renderDebouncer;
  if (!scheduler || scheduler._animationFrame === undefined || typeof scheduler._innerRefresh !== 'function') return false;
  cancelAnimationFrame(scheduler._animationFrame);
  scheduler._innerRefresh();
  return true;
}
