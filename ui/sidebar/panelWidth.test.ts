// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import {
  clampWidth,
  editorWidthRule,
  loadEditorWidth,
  loadSidebarWidth,
  PanelWidth,
  sidebarWidthRule,
  storeEditorWidth,
  storeSidebarWidth,
} from './panelWidth';

const SIDEBAR_KEY = 'quillmere.sidebar.width';
const EDITOR_KEY = 'quillmere.editor.width';

function windowWidth(px: number): void {
  vi.stubGlobal('innerWidth', px);
}

beforeEach(() => {
  localStorage.clear();
  windowWidth(1000);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

test.each([
  // rule, window width, requested, result
  ['sidebar', 1000, 100, 140],
  ['sidebar', 1000, 700, 600],
  ['sidebar', 1000, 200.5, 201],
  ['sidebar', 1000, 200.49, 200],
  ['sidebar', 200, 500, 140], // 0.6 of 200 is 120, below the minimum
  ['editor', 1000, 900, 800],
  ['editor', 1000, 250, 280],
  ['editor', 300, 500, 280],
] as const)('%s in a window %d wide: %d -> %d', (which, inner, requested, result) => {
  const rule = which === 'sidebar' ? sidebarWidthRule : editorWidthRule;
  expect(clampWidth(rule, requested, inner)).toBe(result);
});

test.each([
  // stored text (null: missing), sidebar, editor (window 1000 wide)
  [null, 240, 450],
  ['90', 240, 450],
  ['250', 250, 450],
  ['wide', 240, 450],
  ['', 240, 450],
  ['Infinity', 240, 450],
  ['300', 300, 300],
  ['5000', 5000, 5000], // clamped when shown, not when loaded
] as const)('stored %s loads as sidebar %d, editor %d', (stored, sidebar, editor) => {
  if (stored !== null) {
    localStorage.setItem(SIDEBAR_KEY, stored);
    localStorage.setItem(EDITOR_KEY, stored);
  }
  expect(loadSidebarWidth()).toBe(sidebar);
  expect(loadEditorWidth()).toBe(editor);
});

test('storage that refuses reads gives the defaults; refused writes are ignored', () => {
  windowWidth(801);
  vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
    throw new Error('denied');
  });
  vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
    throw new Error('quota');
  });
  expect(loadSidebarWidth()).toBe(240);
  expect(loadEditorWidth()).toBe(360); // 0.45 of 801, rounded
  expect(() => storeSidebarWidth(300)).not.toThrow();
  expect(() => storeEditorWidth(300)).not.toThrow();
});

describe('a panel width', () => {
  let el: HTMLElement;
  let resizes: number;
  let panel: PanelWidth;
  const stored = (): string | null => localStorage.getItem(SIDEBAR_KEY);

  beforeEach(() => {
    el = document.createElement('aside');
    resizes = 0;
    localStorage.setItem(SIDEBAR_KEY, '300');
    panel = new PanelWidth(el, sidebarWidthRule, () => resizes++);
    localStorage.clear();
  });

  test('starts at the stored width, mirrored inline; a change reports once, the same width not at all', () => {
    expect(panel.width).toBe(300);
    expect(el.style.width).toBe('300px');
    panel.setWidth(320.4);
    panel.setWidth(320);
    expect([panel.width, el.style.width, resizes]).toEqual([320, '320px', 1]);
    expect(stored()).toBeNull();
  });

  test('a key step stores, even at the minimum where nothing changes', () => {
    panel.nudgeWidth(panel.width + 20);
    expect([panel.width, stored(), resizes]).toEqual([320, '320', 1]);
    panel.setWidth(140);
    localStorage.clear();
    panel.nudgeWidth(panel.width - 20);
    expect([panel.width, stored(), resizes]).toEqual([140, '140', 2]);
  });

  test('a key step starts from the width drawn when the layout drew it narrower, and stores that', () => {
    const editor = new PanelWidth(el, editorWidthRule, () => resizes++);
    editor.setWidth(700);
    const drawn = vi.spyOn(el, 'getBoundingClientRect').mockReturnValue(new DOMRect(0, 0, 604, 10));
    editor.stepWidth(-40);
    expect([editor.width, localStorage.getItem(EDITOR_KEY)]).toEqual([564, '564']);
    // Drawn as held (or not drawn at all): the step starts from the held width.
    drawn.mockReturnValue(new DOMRect(0, 0, 564, 10));
    editor.stepWidth(40);
    drawn.mockReturnValue(new DOMRect());
    editor.stepWidth(40);
    expect(editor.width).toBe(644);
  });

  test('a narrower window shrinks it without storing; a wider one does not bring the old width back', () => {
    windowWidth(400);
    panel.reapply();
    expect([panel.width, resizes, stored()]).toEqual([240, 1, null]);
    windowWidth(1200);
    panel.reapply();
    expect([panel.width, resizes, stored()]).toEqual([240, 1, null]);
  });

  test('its handle: class, tooltip, and a drag that stores once, at its end', () => {
    const frames: (() => void)[] = [];
    vi.stubGlobal('requestAnimationFrame', (f: () => void) => frames.push(f));
    vi.stubGlobal('cancelAnimationFrame', () => undefined);
    el.getBoundingClientRect = () => ({ width: 300 }) as DOMRect;
    const handle = panel.createHandle();
    expect(handle.className).toBe('ft-resizer');
    expect(handle.title).toBe('Drag to resize (or < / > / = from the tree)');
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    const pointer = (target: EventTarget, type: string, x: number): boolean =>
      target.dispatchEvent(new MouseEvent(type, { clientX: x, bubbles: true, cancelable: true }));
    pointer(handle, 'pointerdown', 50);
    pointer(window, 'pointermove', 90);
    frames.shift()?.();
    expect(panel.width).toBe(340);
    pointer(window, 'pointermove', 120);
    pointer(window, 'pointerup', 150);
    expect([panel.width, resizes]).toEqual([400, 2]);
    expect(setItem.mock.calls).toEqual([[SIDEBAR_KEY, '400']]);
  });

  test('the editor handle sits on the left edge: moving left widens it', () => {
    const editorEl = document.createElement('section');
    const editor = new PanelWidth(editorEl, editorWidthRule, () => undefined);
    editorEl.getBoundingClientRect = () => ({ width: 450 }) as DOMRect;
    const handle = editor.createHandle();
    expect([handle.className, handle.title]).toEqual(['ed-resizer', 'Drag to resize (or Ctrl+Alt+Left / Right)']);
    handle.dispatchEvent(new MouseEvent('pointerdown', { clientX: 500, bubbles: true, cancelable: true }));
    window.dispatchEvent(new MouseEvent('pointerup', { clientX: 400 }));
    expect(editor.width).toBe(550);
    expect(localStorage.getItem(EDITOR_KEY)).toBe('550');
  });
});
