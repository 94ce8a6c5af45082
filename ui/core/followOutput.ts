// Keeps a terminal's view on the end of its output unless the user scrolled.
//
// The widget keeps its scrollable element in step with the buffer: once per
// frame it sizes the scroll area to the buffer and sets the element's scroll
// position, and it reads a scroll event on the element as the user moving the
// view. When the scrollback is cleared (`clear`, ESC [3J) the scroll area
// shrinks, and the browser clamps the scroll position itself: the scroll event
// this raises comes a frame later, after more output has moved the buffer on,
// and the widget takes the old position for the user scrolling up. It then
// stops following the output and stays mid-buffer, the prompt out of sight,
// until a key or the wheel brings it down.
//
// So a scroll event that moves the view away from the end is undone unless the
// user is scrolling: a turn of the wheel, a touch, or the scroll bar held. The
// widget's own scrolling (Shift+PageUp, a selection dragged past the edge) moves
// the buffer before it moves the element, and is never undone.

import type { Terminal } from '@xterm/xterm';

// How long after a turn of the wheel or a touch its scroll events may come:
// the element scrolls in the next frame, later on a busy page.
const USER_SCROLL_MS = 500;

/** Starts keeping the view of the widget opened in `root`; gives the function that stops it. */
export function keepFollowingOutput(root: HTMLElement, term: Terminal, now: () => number = () => performance.now()): () => void {
  const viewport = root.querySelector<HTMLElement>('.xterm-viewport');
  if (!viewport) return () => undefined;
  const stop = new AbortController();
  const on = { signal: stop.signal };
  let userUntil = 0;
  let held = false;
  const userScrolls = (): void => {
    userUntil = now() + USER_SCROLL_MS;
  };
  root.addEventListener('wheel', userScrolls, { ...on, capture: true, passive: true });
  root.addEventListener('touchmove', userScrolls, { ...on, capture: true, passive: true });
  // Pressed on the element itself: its scroll bar (the text lies above it).
  viewport.addEventListener('mousedown', () => ((held = true), userScrolls()), on);
  window.addEventListener('mouseup', () => held && ((held = false), userScrolls()), on);

  // The view's row before the widget reads the event (capture, on the way
  // down), and after (a listener of the element's own, added after the widget's).
  let before: number | null = null;
  root.addEventListener(
    'scroll',
    (e) => {
      if (e.target === viewport) before = term.buffer.active.viewportY;
    },
    { ...on, capture: true },
  );
  viewport.addEventListener(
    'scroll',
    () => {
      const was = before;
      before = null;
      const buffer = term.buffer.active;
      if (was === null || held || now() < userUntil) return;
      if (was === buffer.baseY && buffer.viewportY < buffer.baseY) term.scrollToBottom();
    },
    on,
  );
  return () => stop.abort();
}
