// Which part of the page holds the keyboard focus while overlays (the settings
// window, the backgrounded-pane list, the pairing prompt) are drawn over the
// window. Keys go where the user sees the focus: while an overlay is open,
// focus that anything else asks for (a pane that exits and moves the focus, a
// remote "create_pane", the editor opened after a question) stays in the
// topmost overlay; and when an overlay closes, the focus returns to what had it
// when the overlay opened, unless that is gone or now under another overlay.

/** An open overlay's hold on the focus. */
export interface FocusLayer {
  /** The overlay is gone: the focus goes back where it was before it opened. */
  release(): void;
}

interface Layer {
  el: HTMLElement;
  // Layers of a higher rank stay above later ones of a lower rank (the pairing
  // prompt above a settings window a shell opens meanwhile).
  rank: number;
  seq: number;
  // What had the focus when the layer opened.
  returnTo: HTMLElement | null;
  // What had it last inside the layer.
  last: HTMLElement | null;
}

interface PageLayers {
  layers: Layer[];
  seq: number;
  fallback: (() => void) | null;
}

const pages = new WeakMap<Document, PageLayers>();

function pageOf(doc: Document): PageLayers {
  let page = pages.get(doc);
  if (!page) {
    const created: PageLayers = { layers: [], seq: 0, fallback: null };
    doc.addEventListener('focusin', (e) => keepInTop(created, e), true);
    pages.set(doc, created);
    page = created;
  }
  return page;
}

// Overlays removed without a release (a test, a page going away) hold nothing.
function live(page: PageLayers): Layer[] {
  page.layers = page.layers.filter((l) => l.el.isConnected);
  return page.layers;
}

const isAbove = (a: Layer, b: Layer): boolean => a.rank > b.rank || (a.rank === b.rank && a.seq > b.seq);

function top(page: PageLayers): Layer | null {
  let best: Layer | null = null;
  for (const l of live(page)) if (!best || isAbove(l, best)) best = l;
  return best;
}

function focusable(el: HTMLElement | null, within: HTMLElement | null): el is HTMLElement {
  return el !== null && el.isConnected && (within === null || within.contains(el));
}

// Gives the focus to `el`; false when it would not take it (hidden, disabled).
function tryFocus(el: HTMLElement): boolean {
  el.focus();
  return el.ownerDocument.activeElement === el;
}

function focusInside(layer: Layer): void {
  if (focusable(layer.last, layer.el) && tryFocus(layer.last)) return;
  const first = layer.el.querySelector<HTMLElement>('button, input, select, textarea, [tabindex]');
  if (first && tryFocus(first)) return;
  layer.el.tabIndex = -1;
  layer.el.focus();
}

function keepInTop(page: PageLayers, e: FocusEvent): void {
  const layer = top(page);
  const target = e.target as HTMLElement | null;
  if (!layer || !target) return;
  if (layer.el.contains(target)) {
    layer.last = target;
    return;
  }
  // Something under the overlay asked for the focus: it does not get it, and
  // its own focus handlers (a pane becoming the focused one) never hear of it.
  e.stopPropagation();
  focusInside(layer);
}

/** What takes the focus when an overlay closes and nothing it can return to is left. */
export function setFocusFallback(fallback: () => void, doc: Document = document): void {
  pageOf(doc).fallback = fallback;
}

/** Holds the focus inside `el`, an overlay just added to the page, until released. */
export function holdFocus(el: HTMLElement, rank = 0): FocusLayer {
  const doc = el.ownerDocument;
  const page = pageOf(doc);
  const active = doc.activeElement as HTMLElement | null;
  const under = top(page);
  const layer: Layer = {
    el,
    rank,
    seq: ++page.seq,
    returnTo: active && active !== doc.body && !el.contains(active) ? active : null,
    last: null,
  };
  page.layers.push(layer);
  // Opened under a layer of higher rank: that one keeps the focus.
  if (under && under.rank > rank) focusInside(under);
  let released = false;
  return {
    release: () => {
      if (released) return;
      released = true;
      page.layers = page.layers.filter((l) => l !== layer);
      const remaining = live(page);
      const wasTop = !remaining.some((l) => isAbove(l, layer));
      // A layer opened over this one and about to return into it returns where this one would have.
      for (const above of remaining) {
        if (above.seq > layer.seq && above.returnTo && el.contains(above.returnTo)) above.returnTo = layer.returnTo;
      }
      if (!wasTop) return;
      const next = top(page);
      if (focusable(layer.returnTo, next?.el ?? null) && tryFocus(layer.returnTo)) return;
      if (next) focusInside(next);
      else page.fallback?.();
    },
  };
}
