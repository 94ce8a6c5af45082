// The indicator and the list of a main window's backgrounded panes: a small
// button in the corner that counts them, and an overlay list from which one is
// brought back or ended, driven entirely from the keyboard (or the mouse).

import { holdFocus, type FocusLayer } from '../core/focusLayers';
import type { BackgroundEntry, BackgroundPanelDeps, BackgroundPanelPiece } from './pieces';

const HELP_TEXT = 'j/k select · ⏎ restore · 1-9 restore · x kill · esc close';

/** The age of a row: "0s" to "59s", "1m" to "59m", then hours and minutes ("1h0m", "25h0m"). */
export function elapsedText(ms: number): string {
  const s = Number.isFinite(ms) ? Math.max(0, Math.floor(ms / 1000)) : 0;
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m`;
  return `${Math.floor(m / 60)}h${m % 60}m`;
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  // Titles and output lines come from programs: text only, never markup.
  if (text !== undefined) node.textContent = text;
  return node;
}

export class BackgroundPanel implements BackgroundPanelPiece {
  readonly indicator: HTMLButtonElement;
  overlay: HTMLDivElement | null = null;
  listEl: HTMLDivElement | null = null;
  entries: BackgroundEntry[] = [];
  selected = 0;
  private focusLayer: FocusLayer | null = null;
  private box: HTMLDivElement | null = null;

  /** `now` gives milliseconds since 1970, the clock the entries' `since` is taken on. */
  constructor(
    readonly deps: BackgroundPanelDeps,
    private readonly now: () => number = () => Date.now(),
  ) {
    this.indicator = el('button', 'bg-indicator');
    this.indicator.type = 'button';
    this.indicator.title = 'Backgrounded panes';
    this.indicator.addEventListener('click', () => this.open());
    // A click leaves the focus where the user was typing, so the list gives it back there.
    this.indicator.addEventListener('mousedown', (e) => e.preventDefault());
    this.update();
  }

  get isOpen(): boolean {
    return this.overlay !== null;
  }

  /** Counts the entries on the indicator, and redraws the list while it is open. */
  update(): void {
    const n = this.deps.list().length;
    if (n > 0) {
      this.indicator.textContent = `▪ ${n} backgrounded`;
      this.indicator.style.display = 'block';
    } else {
      this.indicator.style.display = 'none';
    }
    if (this.isOpen) this.renderList();
  }

  open(): void {
    if (this.isOpen) return;
    this.selected = 0;
    this.build();
    document.body.append(this.overlay!);
    this.renderList();
    // The list takes the focus, so that no terminal behind it shows as focused;
    // the window's key router gives it every key.
    this.focusLayer = holdFocus(this.overlay!);
    this.box?.focus();
  }

  close(): void {
    if (!this.overlay) return;
    this.overlay.remove();
    this.overlay = null;
    this.listEl = null;
    this.box = null;
    this.focusLayer?.release();
    this.focusLayer = null;
    this.deps.onClose?.();
  }

  build(): void {
    const overlay = el('div', 'qm-overlay bg-overlay');
    overlay.addEventListener('click', () => this.close());
    const box = el('div', 'bg-window');
    box.tabIndex = -1;
    box.addEventListener('click', (e) => e.stopPropagation());
    const list = el('div', 'bg-list');
    box.append(el('div', 'bg-titlebar', 'Backgrounded panes'), list, el('div', 'bg-help', HELP_TEXT));
    overlay.append(box);
    this.overlay = overlay;
    this.listEl = list;
    this.box = box;
  }

  renderList(): void {
    if (!this.listEl) return;
    this.entries = this.deps.list();
    if (this.selected >= this.entries.length) this.selected = Math.max(0, this.entries.length - 1);
    const now = this.now();
    const rows: HTMLElement[] = this.entries.map((entry, i) => {
      const row = el('div', 'bg-row');
      row.append(
        el('span', 'bg-index', String(i + 1)),
        el('span', 'bg-title', entry.title),
        el('span', 'bg-preview', entry.preview),
        el('span', 'bg-age', elapsedText(now - entry.since)),
      );
      row.addEventListener('click', () => this.restore(entry));
      return row;
    });
    if (rows.length === 0) rows.push(el('span', 'bg-empty', 'nothing is backgrounded'));
    this.listEl.replaceChildren(...rows);
    this.paintSelection();
  }

  select(index: number): void {
    if (this.entries.length === 0) return;
    this.selected = Math.min(this.entries.length - 1, Math.max(0, index));
    this.paintSelection();
  }

  paintSelection(): void {
    if (!this.listEl) return;
    const rows = this.entries.length > 0 ? Array.from(this.listEl.children) : [];
    rows.forEach((row, i) => row.classList.toggle('selected', i === this.selected));
  }

  /** While the list is open it takes every key, acted on or not. */
  handleKey(event: KeyboardEvent): boolean {
    if (!this.isOpen) return false;
    const entry = this.entries[this.selected];
    switch (event.key) {
      case 'Escape':
      case 'q':
        this.close();
        break;
      case 'j':
      case 'ArrowDown':
        this.select(this.selected + 1);
        break;
      case 'k':
      case 'ArrowUp':
        this.select(this.selected - 1);
        break;
      case 'Enter':
      case ' ':
        if (entry) this.restore(entry);
        break;
      case 'x':
        if (entry) {
          this.deps.kill(entry.id);
          this.update();
          if (this.entries.length === 0) this.close();
        }
        break;
      default:
        if (/^[1-9]$/.test(event.key)) {
          const at = this.entries[Number(event.key) - 1];
          if (at) this.restore(at);
        }
        break;
    }
    return true;
  }

  // The list closes first, so the window's focus goes to the restored pane last.
  private restore(entry: BackgroundEntry): void {
    this.close();
    this.deps.restore(entry.id);
  }
}
