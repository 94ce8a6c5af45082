// The character grid of a terminal pane that fills a window's layout root,
// found before the terminal widget's code has loaded, so that a window's first
// shell can start at the size it will be shown at. It measures the way the
// widget does (xterm.js 5.5: the character measure, the WebGL renderer's cell
// rounding, the fit add-on's available area) on a stand-in of the pane's
// elements styled by the page's own stylesheet. Where the two ever differ, the
// pane's first fit reports the size it finds, as after any resize.

export interface Grid {
  cols: number;
  rows: number;
}

// The widget's own limits and defaults.
const MIN_COLS = 2;
const MIN_ROWS = 1;
const MEASURE_REPEAT = 32;
// The widget measures its scroll bar once, when it is opened; panes open theirs
// before they are placed in the page, where it measures nothing and keeps this.
const SCROLLBAR_WIDTH = 15;

function element(tag: string, className: string, parent: HTMLElement): HTMLElement {
  const el = document.createElement(tag);
  el.className = className;
  parent.append(el);
  return el;
}

// The widget's character measure: canvas text metrics where the engine has
// them, otherwise a run of "W"s in the page.
function charSize(fontFamily: string, fontSize: number, parent: HTMLElement): { width: number; height: number } {
  try {
    const ctx = new OffscreenCanvas(100, 100).getContext('2d');
    if (ctx) {
      ctx.font = `${fontSize}px ${fontFamily}`;
      const m = ctx.measureText('W');
      if ('fontBoundingBoxAscent' in m && 'fontBoundingBoxDescent' in m) {
        return { width: m.width, height: m.fontBoundingBoxAscent + m.fontBoundingBoxDescent };
      }
    }
  } catch {
    // No offscreen canvas: measured in the page below.
  }
  const span = element('span', 'xterm-char-measure-element', parent);
  span.textContent = 'W'.repeat(MEASURE_REPEAT);
  span.style.whiteSpace = 'pre';
  span.style.fontKerning = 'none';
  span.style.fontFamily = fontFamily;
  span.style.fontSize = `${fontSize}px`;
  return { width: span.offsetWidth / MEASURE_REPEAT, height: span.offsetHeight };
}

/** The grid, or null when the page cannot be measured yet (not laid out, no font size). */
export function estimatePaneGrid(app: HTMLElement, fontFamily: string, fontSize: number): Grid | null {
  const root = element('div', 'layout-root', app);
  try {
    const pane = element('div', 'pane', root);
    Object.assign(pane.style, { position: 'absolute', left: '0', top: '0', width: '100%', height: '100%', display: 'block' });
    const term = element('div', 'terminal xterm', pane);
    const screen = element('div', 'xterm-screen', term);

    const char = charSize(fontFamily, fontSize, screen);
    const dpr = window.devicePixelRatio || 1;
    const cellWidth = Math.floor(char.width * dpr) / dpr;
    const cellHeight = Math.ceil(char.height * dpr) / dpr;
    if (!(cellWidth > 0 && cellHeight > 0)) return null;

    const paneStyle = getComputedStyle(pane);
    const termStyle = getComputedStyle(term);
    const px = (style: CSSStyleDeclaration, name: string): number => parseInt(style.getPropertyValue(name));
    const paneWidth = px(paneStyle, 'width');
    const paneHeight = px(paneStyle, 'height');
    // A window not laid out yet has no size to go by.
    if (!(paneWidth > 0 && paneHeight > 0)) return null;
    const width = paneWidth - px(termStyle, 'padding-left') - px(termStyle, 'padding-right') - SCROLLBAR_WIDTH;
    const height = paneHeight - px(termStyle, 'padding-top') - px(termStyle, 'padding-bottom');
    const cols = Math.max(MIN_COLS, Math.floor(width / cellWidth));
    const rows = Math.max(MIN_ROWS, Math.floor(height / cellHeight));
    return Number.isFinite(cols) && Number.isFinite(rows) ? { cols, rows } : null;
  } finally {
    root.remove();
  }
}
