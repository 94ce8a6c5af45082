// The main window's backgrounded panes: out of the layout, their shells and
// widgets running on hidden, listed by the background panel, and brought back
// or ended from there. A pane is visible (in the window's `panes` and layout),
// backgrounded (here, its element hidden) or gone; never two of these.

import { removeLeaf, singleLayout, splitFocused, type Layout } from '../model/layout';
import { baseName } from '../model/paths';
import type { TerminalPane } from '../core/terminal';
import type { BackgroundEntry, BackgroundPanelPiece, FileTreePiece, RemoteBridgePiece } from './pieces';

/** A pane kept running while hidden, and since when. */
export interface BackgroundedPane {
  pane: TerminalPane;
  since: number;
}

/** What the backgrounded panes need of their main window. */
export interface BackgroundOwner {
  readonly layout: Layout;
  readonly panes: Map<string, TerminalPane>;
  readonly backgroundPanel: BackgroundPanelPiece;
  readonly fileTree: FileTreePiece;
  readonly remote: RemoteBridgePiece;
  /** True while the pane is on its way to a window of its own. */
  isLeaving(paneId: string): boolean;
  commit(layout: Layout): void;
}

const ignore = (): void => undefined;

export class BackgroundedPanes {
  /** In the order they were backgrounded. */
  readonly entries = new Map<string, BackgroundedPane>();

  constructor(
    private readonly owner: BackgroundOwner,
    // Wall-clock milliseconds: the panel shows each pane's age.
    private readonly wallClock: () => number = Date.now,
  ) {}

  has(id: string): boolean {
    return this.entries.has(id);
  }

  pane(id: string): TerminalPane | undefined {
    return this.entries.get(id)?.pane;
  }

  /** The hidden panes by id, for the remote roster. */
  hidden(): Map<string, TerminalPane> {
    return new Map([...this.entries].map(([id, { pane }]) => [id, pane]));
  }

  /** Hides the focused pane; the layout never becomes empty this way, nor holds only a pane that is leaving. */
  backgroundFocused(): void {
    const { layout: current, panes } = this.owner;
    const id = current.focused;
    const pane = id === null ? undefined : panes.get(id);
    if (id === null || !pane || this.owner.isLeaving(id)) return;
    // A pane on its way to its own window counts as gone already.
    const staying = [...panes.keys()].filter((p) => p !== id && !this.owner.isLeaving(p));
    if (staying.length < 1) return;
    const { layout } = removeLeaf(current, id);
    panes.delete(id);
    this.entries.set(id, { pane, since: this.wallClock() });
    pane.el.style.display = 'none';
    pane.el.classList.remove('focused');
    this.owner.backgroundPanel.update();
    this.owner.commit(layout);
  }

  /** Keeps a pane that is not in the layout (one taken back after a restart) as backgrounded. */
  keep(pane: TerminalPane): void {
    if (pane.id === null || this.entries.has(pane.id)) return;
    this.entries.set(pane.id, { pane, since: this.wallClock() });
    pane.el.style.display = 'none';
    this.owner.backgroundPanel.update();
  }

  /** The panel's rows, oldest backgrounded first. */
  list(): BackgroundEntry[] {
    return [...this.entries].map(([id, { pane, since }]) => ({
      id,
      title: pane.title ?? (pane.cwd ? baseName(pane.cwd) : id),
      preview: pane.previewLine(),
      since,
    }));
  }

  /** Brings a backgrounded pane back to the right of the focused one; a zoom is cleared first. */
  restore(id: string): void {
    const entry = this.entries.get(id);
    if (!entry) return;
    this.entries.delete(id);
    this.owner.panes.set(id, entry.pane);
    entry.pane.el.style.display = 'block';
    this.owner.backgroundPanel.update();
    const current = this.owner.layout;
    const layout = current.zoomed !== null ? { ...current, zoomed: null } : current;
    this.owner.commit(layout.root !== null ? splitFocused(layout, 'right', id) : singleLayout(id));
  }

  /** The most recently backgrounded pane back as the window's only one, when there is one. */
  restoreNewest(): boolean {
    const newest = [...this.entries.keys()].at(-1);
    if (newest === undefined) return false;
    this.restore(newest);
    return true;
  }

  kill(id: string): void {
    const entry = this.entries.get(id);
    if (!entry) return;
    this.entries.delete(id);
    this.owner.fileTree.forget(id);
    entry.pane.dispose().catch(ignore);
    this.owner.backgroundPanel.update();
    this.owner.remote.publish();
  }

  /**
   * Ends every one and completes when all are ended. The map is emptied before
   * waiting, so nothing can restore a pane whose end is on its way.
   */
  async killAll(): Promise<void> {
    const ending = [...this.entries.values()].map(({ pane }) => pane.dispose().catch(ignore));
    this.entries.clear();
    this.owner.backgroundPanel.update();
    await Promise.all(ending);
  }
}
