// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { attachWidthResizer } from './resizer';

let frames: Map<number, () => void>;
let nextFrame: number;
let calls: string[];
let handle: HTMLDivElement;

// jsdom has no PointerEvent; a mouse event of the same type carries what the drag reads.
const pointer = (target: EventTarget, type: string, x: number): boolean =>
  target.dispatchEvent(new MouseEvent(type, { clientX: x, bubbles: true, cancelable: true }));
const runFrames = (): void => {
  const due = [...frames.values()];
  frames.clear();
  due.forEach((f) => f());
};

function attach(sign: 1 | -1, startWidth = 300): void {
  attachWidthResizer(handle, {
    width: () => startWidth,
    sign,
    resize: (w) => calls.push(`resize ${w}`),
    done: () => calls.push('done'),
  });
}

beforeEach(() => {
  frames = new Map();
  nextFrame = 1;
  calls = [];
  vi.stubGlobal('requestAnimationFrame', (f: () => void) => {
    frames.set(nextFrame, f);
    return nextFrame++;
  });
  vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
  document.body.removeAttribute('style');
  handle = document.createElement('div');
  document.body.append(handle);
});
afterEach(() => vi.unstubAllGlobals());

describe('dragging a width handle', () => {
  test('twenty moves in one frame resize once, with the latest position; release applies its own position', () => {
    attach(1);
    expect(pointer(handle, 'pointerdown', 100)).toBe(false);
    expect(handle.classList.contains('active')).toBe(true);
    for (let i = 1; i <= 20; i++) pointer(window, 'pointermove', 100 + i);
    expect(calls).toEqual([]);
    runFrames();
    expect(calls).toEqual(['resize 320']);
    // A frame is still pending when the pointer is released: the release wins and the frame never runs.
    pointer(window, 'pointermove', 150);
    pointer(window, 'pointerup', 160);
    runFrames();
    expect(calls).toEqual(['resize 320', 'resize 360', 'done']);
    expect(handle.classList.contains('active')).toBe(false);
    // Ended: the window's listeners are gone.
    pointer(window, 'pointermove', 500);
    pointer(window, 'pointerup', 500);
    runFrames();
    expect(calls).toHaveLength(3);
  });

  test('on a left-edge handle, moving left widens', () => {
    attach(-1, 400);
    pointer(handle, 'pointerdown', 600);
    pointer(window, 'pointerup', 500);
    expect(calls).toEqual(['resize 500', 'done']);
  });

  test('the body shows the drag cursor and selects nothing, then gets its own styles back', () => {
    document.body.style.cursor = 'wait';
    document.body.style.setProperty('user-select', 'text');
    attach(1);
    pointer(handle, 'pointerdown', 0);
    expect(document.body.style.cursor).toBe('col-resize');
    expect(document.body.style.getPropertyValue('user-select')).toBe('none');
    pointer(window, 'pointerup', 0);
    expect(document.body.style.cursor).toBe('wait');
    expect(document.body.style.getPropertyValue('user-select')).toBe('text');
  });

  test('a cancelled pointer ends the drag at the last move: applied, done, body restored', () => {
    attach(1);
    pointer(handle, 'pointerdown', 100);
    pointer(window, 'pointermove', 130);
    pointer(window, 'pointercancel', 0);
    runFrames();
    expect(calls).toEqual(['resize 330', 'done']);
    expect(handle.classList.contains('active')).toBe(false);
    expect(document.body.style.cursor).toBe('');
    expect(document.body.style.getPropertyValue('user-select')).toBe('');
    pointer(window, 'pointerup', 900);
    expect(calls).toHaveLength(2);
    // A new drag starts cleanly after a cancel.
    pointer(handle, 'pointerdown', 0);
    pointer(window, 'pointerup', 10);
    expect(calls.slice(2)).toEqual(['resize 310', 'done']);
  });

  test('a second pointer down during a drag does not start a second drag', () => {
    attach(1);
    pointer(handle, 'pointerdown', 100);
    pointer(handle, 'pointerdown', 200);
    pointer(window, 'pointerup', 150);
    expect(calls).toEqual(['resize 350', 'done']);
  });
});
