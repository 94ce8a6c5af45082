// The drag of a side panel's edge handle. The panel says how wide it is and
// which way widens it; the drag turns pointer travel into requested widths and
// leaves the width rule (clamping, rounding, storing) to the panel.

import { holdBodyForDrag } from '../core/bodyDrag';

export interface WidthResizerOptions {
  /** The panel's rendered width in CSS pixels. */
  width(): number;
  /** +1 when the handle is on the panel's right edge (moving right widens), -1 on its left edge. */
  sign: 1 | -1;
  /** Asks the panel to take this width. */
  resize(width: number): void;
  /** The drag has ended. */
  done(): void;
}

export function attachWidthResizer(handle: HTMLElement, options: WidthResizerOptions): void {
  let dragging = false;
  handle.addEventListener('pointerdown', (down) => {
    down.preventDefault();
    // A second pointer on the handle mid-drag would stack a second set of listeners.
    if (dragging) return;
    dragging = true;
    handle.classList.add('active');
    const x0 = down.clientX;
    const w0 = options.width();
    const widthAt = (e: MouseEvent): number => w0 + options.sign * (e.clientX - x0);
    const restoreBody = holdBodyForDrag('col-resize');

    // Moves resize at most once per displayed frame, with the latest position.
    let pending: number | null = null;
    let frame: number | null = null;
    const onFrame = (): void => {
      frame = null;
      if (pending === null) return;
      const width = pending;
      pending = null;
      options.resize(width);
    };
    const onMove = (e: MouseEvent): void => {
      pending = widthAt(e);
      if (frame === null) frame = requestAnimationFrame(onFrame);
    };
    const end = (last: number | null): void => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      pending = null;
      if (last !== null) options.resize(last);
      options.done();
      handle.classList.remove('active');
      restoreBody();
      dragging = false;
    };
    const onUp = (e: MouseEvent): void => end(widthAt(e));
    // The browser took the pointer away (the window lost it, a touch became a
    // scroll): a cancel carries no position worth trusting, so the drag ends
    // where the last move left it.
    const onCancel = (): void => end(pending);
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
  });
}
