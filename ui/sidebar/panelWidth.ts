// The width rule of the two side panels (file sidebar on the left, editor on the
// right): clamped between a minimum and a share of the window, whole pixels,
// remembered in local storage. A drag stores once, at its end; each keyboard
// step stores; applying the rule again (on showing, on a window resize) never
// stores, so a narrow window does not overwrite the width the user chose.

import { attachWidthResizer } from './resizer';

export interface PanelWidthRule {
  readonly min: number;
  /** The maximum is this share of the window's inner width, never below `min`. */
  readonly maxShare: number;
  readonly storageKey: string;
  /** The width when nothing valid is stored, for a window this wide. */
  fallback(innerWidth: number): number;
  readonly handleClass: string;
  readonly handleTitle: string;
  /** +1: the handle is on the right edge; -1: on the left edge. */
  readonly sign: 1 | -1;
}

export const SIDEBAR_DEFAULT_WIDTH = 240;
export const SIDEBAR_WIDTH_STEP = 20;
export const EDITOR_WIDTH_STEP = 40;

export const sidebarWidthRule: PanelWidthRule = {
  min: 140,
  maxShare: 0.6,
  storageKey: 'quillmere.sidebar.width',
  fallback: () => SIDEBAR_DEFAULT_WIDTH,
  handleClass: 'ft-resizer',
  handleTitle: 'Drag to resize (or < / > / = from the tree)',
  sign: 1,
};

export const editorWidthRule: PanelWidthRule = {
  min: 280,
  maxShare: 0.8,
  storageKey: 'quillmere.editor.width',
  fallback: (innerWidth) => Math.round(0.45 * innerWidth),
  handleClass: 'ed-resizer',
  handleTitle: 'Drag to resize (or Ctrl+Alt+Left / Right)',
  sign: -1,
};

/** The requested width clamped to the rule's bounds, in whole pixels (halves upward). */
export function clampWidth(rule: PanelWidthRule, requested: number, innerWidth = window.innerWidth): number {
  const upper = Math.max(rule.min, rule.maxShare * innerWidth);
  return Math.round(Math.min(Math.max(requested, rule.min), upper));
}

/** The stored width when it is a number of at least the minimum, else the fallback. */
export function loadWidth(rule: PanelWidthRule): number {
  let stored: string | null;
  try {
    stored = localStorage.getItem(rule.storageKey);
  } catch {
    return rule.fallback(window.innerWidth);
  }
  // A missing key reads as 0: below every minimum.
  const n = Number(stored ?? 0);
  return Number.isFinite(n) && n >= rule.min ? n : rule.fallback(window.innerWidth);
}

export function storeWidth(rule: PanelWidthRule, width: number): void {
  try {
    localStorage.setItem(rule.storageKey, String(width));
  } catch {
    // Storage full or refused: the width still holds for this page.
  }
}

export const loadSidebarWidth = (): number => loadWidth(sidebarWidthRule);
export const storeSidebarWidth = (width: number): void => storeWidth(sidebarWidthRule, width);
export const loadEditorWidth = (): number => loadWidth(editorWidthRule);
export const storeEditorWidth = (width: number): void => storeWidth(editorWidthRule, width);

/**
 * One panel's width: loaded at construction, mirrored in the element's inline
 * width, and reported through `onResize` whenever it changes.
 */
export class PanelWidth {
  width: number;

  constructor(
    private readonly el: HTMLElement,
    private readonly rule: PanelWidthRule,
    private readonly onResize: () => void,
  ) {
    // The maximum is applied when the panel is shown, in the window it is shown in.
    this.width = loadWidth(rule);
    el.style.width = `${this.width}px`;
  }

  setWidth(requested: number): void {
    const w = clampWidth(this.rule, requested);
    if (w === this.width) return;
    this.width = w;
    this.el.style.width = `${w}px`;
    this.onResize();
  }

  /** A keyboard step: the rule, then the width is stored even when it did not change. */
  nudgeWidth(requested: number): void {
    this.setWidth(requested);
    storeWidth(this.rule, this.width);
  }

  /**
   * A keyboard step from the width the panel is drawn at. The editor shrinks with
   * the window below the width it holds, and a step from the held width would
   * change nothing visible for several presses; so the step starts from what is
   * drawn, and that is what gets stored.
   */
  stepWidth(delta: number): void {
    const drawn = this.el.getBoundingClientRect().width;
    const from = drawn > 0 && drawn < this.width ? Math.round(drawn) : this.width;
    this.nudgeWidth(from + delta);
  }

  /** The rule again at the current width, as on showing or a window resize; stores nothing. */
  reapply(): void {
    this.setWidth(this.width);
  }

  /** The panel's drag handle, titled and classed by the rule; a drag stores once, at its end. */
  createHandle(): HTMLDivElement {
    const handle = document.createElement('div');
    handle.className = this.rule.handleClass;
    handle.title = this.rule.handleTitle;
    attachWidthResizer(handle, {
      width: () => this.el.getBoundingClientRect().width,
      sign: this.rule.sign,
      resize: (w) => this.setWidth(w),
      done: () => storeWidth(this.rule, this.width),
    });
    return handle;
  }
}
