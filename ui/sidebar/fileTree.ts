// The file sidebar of a main window: a live tree of the focused pane's folder,
// driven from the keyboard. Each pane keeps its own view (root, expanded
// folders, selection, scroll); the listings are shared in one cache keyed by
// the strings the core returned, which are also the strings watched and the
// strings reported back in change batches. Paths are never normalised here.

import { readDir } from '../host/nativeCommands';
import { dirName, hasControlCharacter, hasRawBytes, shortenPath, toPosixPath } from '../model/paths';
import type { DirEntry } from '../core/types';
import type { FileTreeDeps, FileTreePiece } from '../windows/pieces';
import { dirErrorText, emptyDirState, fail, fill, type DirState } from './dirCache';
import { PanelWidth, SIDEBAR_DEFAULT_WIDTH, SIDEBAR_WIDTH_STEP, sidebarWidthRule } from './panelWidth';
import { TreeWatch } from './treeWatch';
import { flattenTree, reconcileChildren, treePrefix, type TreeRow } from './treeRows';

interface TreeView {
  /** The pane folder last followed; undefined for a new view, so its first sync always re-roots. */
  cwd: string | null | undefined;
  /** The folder shown, as the core returned it; empty until the first answer. */
  root: string;
  open: Set<string>;
  selected: string | null;
  scrollTop: number;
  /** Re-rooting sequence: an answer for an older value is dropped. */
  seq: number;
}

// Folders kept in the cache before it is trimmed to what the views still use.
const CACHE_LIMIT = 256;
const HEADER_MAX = 30;
const PAGE_ROWS = 10;
// How long a refusal stays in the status line.
const NOTICE_MS = 4000;
const NOT_UTF8 = 'is not UTF-8 and can only be shown here: opening, typing or listing it could reach another file';
const OVER_LIMIT =
  'Folders marked "not live" do not update by themselves: the system\'s limit of folder watches is reached (fs.inotify.max_user_watches). r reloads them.';
const NOT_LIVE = ' (not live)';
const CONTROL_IN_PATH = 'holds a control character (such as a line feed), which the shell would act on: not typed';
const FOOTER = 'j/k move · l/h fold · ⏎ insert · e edit · c cd · u up · . hidden · r reload · </> width · esc term';

function textSpan(className: string, text: string): HTMLSpanElement {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

export class FileTree implements FileTreePiece {
  readonly el: HTMLElement;
  private readonly rootEl: HTMLSpanElement;
  private readonly bodyEl: HTMLDivElement;
  private readonly footerEl: HTMLDivElement;
  /** Why the last action did nothing; empty when there is nothing to say. */
  readonly statusEl: HTMLDivElement;
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  private notice = '';
  private readonly panelWidth: PanelWidth;
  private readonly watch: TreeWatch;

  private open_ = false;
  private focused = false;
  private showHidden = false;
  private readonly dirs = new Map<string, DirState>();
  private readonly views = new Map<string, TreeView>();
  private view: TreeView | null = null;
  private target: { key: string; cwd: string | null } = { key: '', cwd: null };
  private rows: TreeRow[] = [];
  private index = 0;
  private shown: string[] = [];
  private rowEls = new Map<string, { el: HTMLElement; signature: string }>();
  private rowList: HTMLElement[] = [];
  private selectedEl: HTMLElement | null = null;
  private renderFrame: number | null = null;
  private tick = 0;

  constructor(private readonly deps: FileTreeDeps) {
    this.el = document.createElement('aside');
    this.el.className = 'sidebar';
    this.el.tabIndex = 0;
    this.el.style.display = 'none';
    const header = document.createElement('div');
    header.className = 'ft-header';
    this.rootEl = textSpan('ft-root', '');
    header.append(this.rootEl);
    this.bodyEl = document.createElement('div');
    this.bodyEl.className = 'ft-body';
    this.statusEl = document.createElement('div');
    this.statusEl.className = 'ft-status';
    this.footerEl = document.createElement('div');
    this.footerEl.className = 'ft-footer';
    this.footerEl.textContent = FOOTER;
    this.panelWidth = new PanelWidth(this.el, sidebarWidthRule, () => this.deps.onResize());
    this.el.append(header, this.bodyEl, this.statusEl, this.footerEl, this.panelWidth.createHandle());

    this.watch = new TreeWatch({
      isOpen: () => this.open_,
      nextTick: () => this.tick++,
      listedBefore: (dir, t) => (this.dirs.get(dir)?.started ?? -1) < t,
      load: (dir) => this.load(dir),
      onOverLimit: () => {
        this.paintStatus();
        this.scheduleRender();
      },
    });

    this.el.addEventListener('focus', () => this.setFocused(true));
    this.el.addEventListener('blur', () => this.setFocused(false));
    this.bodyEl.addEventListener('mousedown', (e) => this.onMouseDown(e));
    this.bodyEl.addEventListener('dblclick', (e) => this.onDoubleClick(e));
    window.addEventListener('resize', () => {
      if (this.open_) this.panelWidth.reapply();
    });
  }

  get isOpen(): boolean {
    return this.open_;
  }

  get isFocused(): boolean {
    return this.focused;
  }

  get width(): number {
    return this.panelWidth.width;
  }

  setWidth(width: number): void {
    this.panelWidth.setWidth(width);
  }

  nudgeWidth(width: number): void {
    this.panelWidth.nudgeWidth(width);
  }

  open(key: string | null, cwd: string | null): void {
    this.target = { key: key ?? '', cwd };
    if (!this.open_) {
      this.open_ = true;
      this.el.style.display = 'flex';
      this.panelWidth.reapply();
      this.watch.start();
    }
    this.sync();
    this.el.focus();
  }

  close(): void {
    if (!this.open_) return;
    this.open_ = false;
    // Read before hiding: a hidden element scrolls no more.
    if (this.view) this.view.scrollTop = this.bodyEl.scrollTop;
    this.el.style.display = 'none';
    this.cancelRender();
    this.view = null;
    this.watch.end();
  }

  focus(): void {
    this.el.focus();
  }

  follow(key: string | null, cwd: string | null): void {
    this.target = { key: key ?? '', cwd };
    if (this.open_) this.sync();
  }

  forget(key: string): void {
    const view = this.views.get(key);
    if (!view) return;
    this.views.delete(key);
    view.seq++;
    if (this.view === view) this.view = null;
  }

  handleKey(e: KeyboardEvent): boolean {
    if (e.ctrlKey || e.altKey || e.metaKey) return false;
    const row = this.rows[this.index] as TreeRow | undefined;
    switch (e.key) {
      case 'j':
      case 'ArrowDown':
        this.select(this.index + 1);
        break;
      case 'k':
      case 'ArrowUp':
        this.select(this.index - 1);
        break;
      case 'g':
      case 'Home':
        this.select(0);
        break;
      case 'G':
      case 'End':
        this.select(this.rows.length - 1);
        break;
      case 'PageDown':
        this.select(this.index + PAGE_ROWS);
        break;
      case 'PageUp':
        this.select(this.index - PAGE_ROWS);
        break;
      case 'l':
      case 'ArrowRight':
        if (row) this.setOpen(row.entry, true);
        break;
      case 'h':
      case 'ArrowLeft':
        this.collapseOrParent();
        break;
      case 'Enter':
        if (row) this.activate(row);
        break;
      case 'e':
        if (row && !row.entry.isDir) this.openFile(row.entry);
        break;
      case 'c':
        if (row) this.changeDir(row.entry);
        break;
      case 'u':
      case 'Backspace':
        this.goUp();
        break;
      case '.':
        this.showHidden = !this.showHidden;
        this.render();
        break;
      case 'r':
        this.refresh();
        break;
      case '<':
        this.nudgeWidth(this.width - SIDEBAR_WIDTH_STEP);
        break;
      case '>':
        this.nudgeWidth(this.width + SIDEBAR_WIDTH_STEP);
        break;
      case '=':
        this.nudgeWidth(SIDEBAR_DEFAULT_WIDTH);
        break;
      case 'q':
      case 'Escape':
        this.deps.onLeave();
        break;
      default:
        return false;
    }
    return true;
  }

  // The model.

  private dirState(dir: string): DirState {
    let state = this.dirs.get(dir);
    if (!state) {
      state = emptyDirState();
      this.dirs.set(dir, state);
    }
    return state;
  }

  private sync(): void {
    const { key, cwd } = this.target;
    let view = this.views.get(key);
    if (!view) {
      view = { cwd: undefined, root: '', open: new Set(), selected: null, scrollTop: 0, seq: 0 };
      this.views.set(key, view);
    }
    if (view !== this.view) {
      if (this.view) this.view.scrollTop = this.bodyEl.scrollTop;
      this.view = view;
      this.render();
      this.bodyEl.scrollTop = view.scrollTop;
    }
    if (cwd !== view.cwd) {
      view.cwd = cwd;
      this.reroot(view, cwd);
    }
  }

  /** Roots the view at `dir` (null: the home folder) as the core names it. */
  private reroot(view: TreeView, dir: string | null): void {
    const seq = ++view.seq;
    const t = this.tick++;
    readDir(dir).then(
      (listing) => {
        if (view.seq !== seq) return;
        const state = this.dirState(listing.path);
        state.started = Math.max(state.started, t);
        fill(state, listing, t);
        this.applyRoot(view, listing.path);
      },
      (reason: unknown) => {
        if (view.seq !== seq) return;
        const key = dir ?? '';
        fail(this.dirState(key), dirErrorText(reason), t);
        this.applyRoot(view, key);
      },
    );
  }

  private applyRoot(view: TreeView, root: string): void {
    const current = view === this.view;
    if (root !== view.root) {
      view.root = root;
      view.selected = null;
      view.scrollTop = 0;
      if (current) this.bodyEl.scrollTop = 0;
    }
    if (current) this.render();
  }

  /** Lists `dir` again; asks made while a listing is in flight cause exactly one more. */
  private load(dir: string): void {
    const state = this.dirState(dir);
    if (state.loading) {
      state.again = true;
      return;
    }
    state.loading = true;
    const t = this.tick++;
    state.started = t;
    readDir(dir)
      .then(
        (listing) => {
          if (fill(state, listing, t)) this.scheduleRender();
        },
        (reason: unknown) => {
          if (fail(state, dirErrorText(reason), t)) this.scheduleRender();
        },
      )
      .finally(() => {
        state.loading = false;
        if (state.again) {
          state.again = false;
          this.load(dir);
        }
      });
  }

  private refresh(): void {
    const view = this.view;
    if (!view) return;
    const rootState = this.dirs.get(view.root);
    if (!rootState || rootState.error !== null) this.reroot(view, view.root || view.cwd || null);
    for (const dir of this.shown) this.load(dir);
    // A folder whose listing failed is left out of the watched ones, so nothing
    // else would ever list it again (deleted, then created anew, it would show
    // its failure for good).
    for (const row of this.rows) if (row.open && row.status === 'error') this.load(row.entry.path);
  }

  private goUp(): void {
    const view = this.view;
    const parent = view ? this.dirs.get(view.root)?.parent : null;
    if (view && parent) this.reroot(view, parent);
  }

  /** Drops every cached folder that no view roots or expands and nothing watches. */
  private trim(): void {
    const keep = new Set(this.watch.watchedDirs);
    for (const view of this.views.values()) {
      keep.add(view.root);
      for (const dir of view.open) keep.add(dir);
    }
    for (const dir of this.dirs.keys()) if (!keep.has(dir)) this.dirs.delete(dir);
  }

  // Drawing.

  private scheduleRender(): void {
    if (this.renderFrame !== null || !this.open_) return;
    this.renderFrame = requestAnimationFrame(() => {
      this.renderFrame = null;
      this.render();
    });
  }

  private cancelRender(): void {
    if (this.renderFrame === null) return;
    cancelAnimationFrame(this.renderFrame);
    this.renderFrame = null;
  }

  private render(): void {
    this.cancelRender();
    const view = this.view;
    const root = view?.root ?? '';
    const rootState = view ? this.dirs.get(root) : undefined;

    const overLimit = this.watch.overLimitDirs;
    let label = root === '' ? '…' : shortenPath(toPosixPath(root), HEADER_MAX);
    if (overLimit.has(root)) label += NOT_LIVE;
    if (this.rootEl.textContent !== label) this.rootEl.textContent = label;
    if (this.rootEl.title !== root) this.rootEl.title = root;

    const { rows, shown } = view ? flattenTree(root, this.dirs, view.open, this.showHidden) : { rows: [], shown: [] };
    this.rows = rows;
    this.shown = shown;
    this.index = this.selectionIndex();
    if (view) view.selected = rows[this.index]?.entry.path ?? null;

    const rowEls = new Map<string, { el: HTMLElement; signature: string }>();
    this.rowList = rows.map((row) => {
      const notLive = row.open && overLimit.has(row.entry.path);
      const signature = `${treePrefix(row.lastFlags)}|${row.entry.isDir}${row.entry.isSymlink}${row.entry.hidden}|${row.status}|${notLive}`;
      const cached = this.rowEls.get(row.entry.path);
      const el = cached && cached.signature === signature ? cached.el : this.buildRow(row, notLive);
      rowEls.set(row.entry.path, { el, signature });
      return el;
    });
    this.rowEls = rowEls;

    const children: HTMLElement[] = [...this.rowList];
    if (!rootState || (rootState.entries === null && rootState.error === null)) {
      children.push(textSpan('ft-note', '…'));
    } else if (rootState.error !== null) {
      children.push(textSpan('ft-note ft-error', rootState.error));
    } else if (rows.length === 0) {
      children.push(textSpan('ft-note', this.showHidden ? 'empty' : 'empty (. shows hidden)'));
    }
    if (rootState?.truncated) children.push(textSpan('ft-note', '… too many entries'));
    reconcileChildren(this.bodyEl, children);

    this.paintSelection(false);
    if (this.open_) {
      this.watch.want(shown);
      if (this.dirs.size > CACHE_LIMIT) this.trim();
    }
  }

  private buildRow(row: TreeRow, notLive: boolean): HTMLElement {
    const { entry } = row;
    const el = document.createElement('div');
    el.className = 'ft-row';
    el.dataset.path = entry.path;
    let nameClass = 'ft-name';
    if (entry.isDir) nameClass += ' ft-dir';
    if (entry.hidden) nameClass += ' ft-hidden';
    if (entry.isSymlink) nameClass += ' ft-link';
    el.append(textSpan('ft-tree', treePrefix(row.lastFlags)), textSpan(nameClass, entry.isDir ? `${entry.name}/` : entry.name));
    if (row.status === 'loading') el.append(textSpan('ft-note', ' …'));
    else if (row.status === 'error') el.append(textSpan('ft-note ft-error', ' !'));
    if (notLive) el.append(textSpan('ft-note ft-not-live', NOT_LIVE));
    return el;
  }

  /** The selected row's path if it is still there, else the same place, clamped. */
  private selectionIndex(): number {
    if (this.rows.length === 0) return 0;
    const selected = this.view?.selected;
    if (selected != null) {
      const i = this.rows.findIndex((r) => r.entry.path === selected);
      if (i >= 0) return i;
    }
    return Math.min(Math.max(this.index, 0), this.rows.length - 1);
  }

  private paintSelection(scroll: boolean): void {
    const el = this.rows.length > 0 ? this.rowList[this.index] : null;
    if (el !== this.selectedEl) {
      this.selectedEl?.classList.remove('selected');
      this.selectedEl = el;
    }
    el?.classList.add('selected');
    if (scroll) el?.scrollIntoView({ block: 'nearest' });
  }

  // Actions of keys and mouse.

  private select(i: number): void {
    if (this.rows.length === 0 || !this.view) return;
    this.index = Math.min(Math.max(i, 0), this.rows.length - 1);
    this.view.selected = this.rows[this.index].entry.path;
    this.paintSelection(true);
  }

  /** Shows why an action did nothing, for a while. */
  private say(text: string): void {
    this.notice = text;
    if (this.noticeTimer !== null) clearTimeout(this.noticeTimer);
    this.noticeTimer = setTimeout(() => {
      this.noticeTimer = null;
      this.notice = '';
      this.paintStatus();
    }, NOTICE_MS);
    this.paintStatus();
  }

  /** The last refusal while it stands, else what keeps folders from updating, if anything. */
  private paintStatus(): void {
    const text = this.notice || (this.watch.overLimitDirs.size > 0 ? OVER_LIMIT : '');
    if (this.statusEl.textContent !== text) this.statusEl.textContent = text;
  }

  /**
   * Whether a path may be acted on; else says why not. A path with bytes that are
   * not UTF-8 cannot travel back to the core or into a shell as itself; a control
   * character would act in the terminal before the shell saw any quoting.
   */
  private usable(name: string, path: string, typed: boolean): boolean {
    if (hasRawBytes(path)) this.say(`${name}: ${NOT_UTF8}`);
    else if (typed && hasControlCharacter(path)) this.say(`${JSON.stringify(name)} ${CONTROL_IN_PATH}`);
    else return true;
    return false;
  }

  private openFile(entry: DirEntry): void {
    if (this.usable(entry.name, entry.path, false)) this.deps.onOpenFile(entry.path);
  }

  private setOpen(entry: DirEntry, open: boolean): void {
    const view = this.view;
    if (!view || !entry.isDir || view.open.has(entry.path) === open) return;
    if (open && !this.usable(entry.name, entry.path, false)) return;
    if (open) view.open.add(entry.path);
    else view.open.delete(entry.path);
    this.render();
  }

  private collapseOrParent(): void {
    const row = this.rows[this.index] as TreeRow | undefined;
    if (!row) return;
    if (row.open) {
      this.setOpen(row.entry, false);
      return;
    }
    for (let i = this.index - 1; i >= 0; i--) {
      if (this.rows[i].depth < row.depth) {
        this.select(i);
        return;
      }
    }
  }

  private activate(row: TreeRow): void {
    if (row.entry.isDir) this.setOpen(row.entry, !row.open);
    else if (this.usable(row.entry.name, row.entry.path, true)) this.deps.onInsertPath(toPosixPath(row.entry.path));
  }

  private changeDir(entry: DirEntry): void {
    const dir = entry.isDir ? entry.path : (dirName(entry.path) ?? this.view?.root ?? '');
    if (dir === '' || !this.usable(entry.isDir ? entry.name : dir, dir, true)) return;
    this.deps.onChangeDir(toPosixPath(dir));
  }

  private rowAt(e: Event): number {
    const rowEl = e.target instanceof Element ? e.target.closest<HTMLElement>('.ft-row') : null;
    const path = rowEl?.dataset.path;
    return path === undefined ? -1 : this.rows.findIndex((r) => r.entry.path === path);
  }

  private onMouseDown(e: MouseEvent): void {
    const i = this.rowAt(e);
    if (i < 0) return;
    e.preventDefault();
    this.el.focus();
    const row = this.rows[i];
    this.select(i);
    if (row.entry.isDir) this.setOpen(row.entry, !row.open);
  }

  private onDoubleClick(e: MouseEvent): void {
    const row = this.rows[this.rowAt(e)] as TreeRow | undefined;
    if (row && !row.entry.isDir) this.openFile(row.entry);
  }

  private setFocused(focused: boolean): void {
    this.focused = focused;
    this.el.classList.toggle('focused', focused);
  }
}
