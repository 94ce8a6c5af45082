// @vitest-environment jsdom
import { afterEach, expect, test, vi } from 'vitest';

import { estimatePaneGrid } from './gridEstimate';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// The engine's measures, as a laid-out page would give them.
function layOut(pane: { width: string; height: string }, char: { width: number; ascent: number; descent: number }, dpr: number): void {
  vi.stubGlobal('devicePixelRatio', dpr);
  vi.stubGlobal(
    'OffscreenCanvas',
    class {
      getContext(): unknown {
        return { font: '', measureText: () => ({ width: char.width, fontBoundingBoxAscent: char.ascent, fontBoundingBoxDescent: char.descent }) };
      }
    },
  );
  const real = window.getComputedStyle;
  vi.spyOn(window, 'getComputedStyle').mockImplementation((el) => {
    const style = real(el);
    if ((el as HTMLElement).className === 'pane') return { ...style, getPropertyValue: (n: string) => (n === 'width' ? pane.width : pane.height) } as CSSStyleDeclaration;
    if ((el as HTMLElement).className === 'terminal xterm') return { ...style, getPropertyValue: (n: string) => (/left|right/.test(n) ? '4px' : '2px') } as CSSStyleDeclaration;
    return style;
  });
}

test.each([
  // 1024 - 8 padding - 15 scroll bar = 1001 wide, 680 - 4 = 676 high; cells of 8 x 16
  ['whole pixels', { width: '1024px', height: '680px' }, { width: 8.4, ascent: 12.2, descent: 3.5 }, 1, { cols: 125, rows: 42 }],
  // device cells floor(8.4 * 1.5) = 12 wide and ceil(15.7 * 1.5) = 24 high: 8 x 16 in page pixels
  ['a fractional pixel ratio', { width: '1024px', height: '680px' }, { width: 8.4, ascent: 12.2, descent: 3.5 }, 1.5, { cols: 125, rows: 42 }],
  ['the widget\'s least grid', { width: '20px', height: '5px' }, { width: 8, ascent: 12, descent: 4 }, 1, { cols: 2, rows: 1 }],
])('%s', (_name, pane, char, dpr, grid) => {
  document.body.innerHTML = '<div id="app"></div>';
  layOut(pane, char, dpr);
  expect(estimatePaneGrid(document.getElementById('app')!, 'monospace', 14)).toEqual(grid);
  expect(document.getElementById('app')!.children).toHaveLength(0);
});

test('a page not laid out yet gives no grid, and leaves nothing behind', () => {
  document.body.innerHTML = '<div id="app"></div>';
  expect(estimatePaneGrid(document.getElementById('app')!, 'monospace', 14)).toBeNull();
  layOut({ width: '0px', height: '0px' }, { width: 8, ascent: 12, descent: 4 }, 1);
  expect(estimatePaneGrid(document.getElementById('app')!, 'monospace', 14)).toBeNull();
  expect(document.getElementById('app')!.children).toHaveLength(0);
});
