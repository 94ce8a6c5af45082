// The main window's side of detached panes. The shell stays where it is; its
// screen moves to a window of its own through the core's hand-off store, and
// comes back the same way when that window hands it back.
//
// Each move is a few awaited steps that other events interleave (a background
// key, another pane's exit, the shell's own exit, a second request). Seen from
// the user, a move happens at one moment: until then the pane is shown here and
// nothing else can take it; after it the pane is elsewhere, and the window is
// never left showing an empty layout while it owns a pane.

import * as native from '../host/nativeCommands';
import { removeLeaf, singleLayout, splitFocused, type Layout } from '../model/layout';
import type { AppConfig } from '../model/settings';
import { TerminalPane, type PaneDeps } from '../core/terminal';
import { cancelMove, stashForMove } from './paneMove';
import type { FileTreePiece } from './pieces';
import type { WindowHost, WindowOptions } from './windowHost';

/** The host options of the window that hosts one detached pane of `owner`. */
export function detachedWindowOptions(paneId: string, owner: string): WindowOptions {
  return {
    url: `index.html?pane=${encodeURIComponent(paneId)}&owner=${encodeURIComponent(owner)}`,
    title: `Quillmere — ${paneId}`,
    width: 720,
    height: 480,
    minWidth: 320,
    minHeight: 200,
  };
}

/** What the detach flows need of their main window. */
export interface DetachOwner {
  readonly layout: Layout;
  /** The visible panes. */
  readonly panes: Map<string, TerminalPane>;
  readonly fileTree: FileTreePiece;
  readonly windowLabel: string;
  readonly closing: boolean;
  /** The next number of the window's counter, shared with placeholder pane ids. */
  takeSeq(): number;
  /** After the last visible pane went: the newest backgrounded one comes back, or the window closes. */
  layoutEmptied(): void;
  effectiveConfig(): AppConfig;
  /** Gives a pane brought in from elsewhere the window's font zoom and its handlers. */
  adoptPane(pane: TerminalPane): void;
  commit(layout: Layout): void;
}

const ignore = (): void => undefined;

export class DetachFlow {
  /** Pane id to the label of the detached window that hosts it. */
  readonly windows = new Map<string, string>();
  /** Visible panes on their way to a window of their own. */
  private readonly leaving = new Set<string>();
  /** Panes on their way back here. */
  private readonly arriving = new Set<string>();
  // Panes away from here whose shell ended: when one is handed back anyway, it is
  // ended instead of shown.
  private readonly endedAway = new Set<string>();

  constructor(
    private readonly owner: DetachOwner,
    private readonly host: WindowHost,
    private readonly paneDeps: PaneDeps,
  ) {}

  /** True while the pane is on its way out: nothing else may move it. */
  isLeaving(paneId: string): boolean {
    return this.leaving.has(paneId);
  }

  // The visible panes that stay here, besides `paneId`.
  private othersStaying(paneId: string): number {
    let n = 0;
    for (const id of this.owner.panes.keys()) if (id !== paneId && !this.leaving.has(id)) n++;
    return n;
  }

  /** Moves the focused pane into a new window; any failure leaves it in place and usable. */
  async detachFocused(): Promise<void> {
    const id = this.owner.layout.focused;
    const pane = id === null ? undefined : this.owner.panes.get(id);
    if (id === null || !pane || this.leaving.has(id) || this.othersStaying(id) < 1) return;
    this.leaving.add(id);
    let created: boolean;
    try {
      created = await this.handOver(id, pane);
    } finally {
      this.leaving.delete(id);
    }
    if (!created || this.owner.panes.get(id) !== pane) {
      // Not moved; or ended here while its window was being made, which then finds
      // no pane and closes by itself.
      return;
    }
    const { layout } = removeLeaf(this.owner.layout, id);
    this.owner.panes.delete(id);
    this.owner.fileTree.forget(id);
    pane.detachDispose();
    this.owner.commit(layout);
    // The others went while the window was being made.
    if (layout.root === null) this.owner.layoutEmptied();
  }

  // Stashes the screen and makes the window; true once the window exists. The
  // window is made only while the pane is still shown here beside another that
  // stays: once made, it takes the pane, whatever happens here meanwhile.
  private async handOver(id: string, pane: TerminalPane): Promise<boolean> {
    let held = false;
    try {
      await stashForMove(pane, id);
      held = true;
      if (this.owner.closing || this.owner.panes.get(id) !== pane || this.othersStaying(id) < 1) {
        native.takeHandoff(id).catch(ignore);
        cancelMove(pane);
        return false;
      }
      await this.openWindow(id);
      return true;
    } catch {
      // What the core held for the window that never came is shown here.
      if (held) cancelMove(pane);
      return false;
    }
  }

  /** Opens the window that takes over the pane; fails with the host's reason. */
  async openWindow(paneId: string): Promise<void> {
    const options = detachedWindowOptions(paneId, this.owner.windowLabel);
    const label = `detached-${paneId}-${this.owner.takeSeq()}`;
    try {
      await this.host.createWindow(label, options);
    } catch (e) {
      throw new Error(e instanceof Error ? e.message : String(e));
    }
    this.windows.set(paneId, label);
  }

  /** Takes back a pane a detached window handed on, to the right of the focused pane. */
  async takeBack(paneId: string): Promise<void> {
    if (this.owner.panes.has(paneId) || this.arriving.has(paneId)) return;
    this.arriving.add(paneId);
    this.windows.delete(paneId);
    let pane: TerminalPane | null;
    try {
      pane = await this.attach(paneId);
    } finally {
      this.arriving.delete(paneId);
    }
    if (!pane) return;
    if (this.endedAway.delete(paneId) || this.owner.closing) {
      // Its shell ended on the way, or the window is going: the pane ends here,
      // leaving the core's registry, and is never shown.
      pane.dispose().catch(ignore);
      return;
    }
    this.owner.adoptPane(pane);
    // A zoom stays: the returned pane is focused, but hidden until the zoom ends.
    const layout = this.owner.layout;
    this.owner.commit(layout.root !== null ? splitFocused(layout, 'right', paneId) : singleLayout(paneId));
  }

  // The pane's screen in a new widget bound to it; null when it cannot be had, or
  // when its shell has ended already (then it is closed without a widget).
  private async attach(paneId: string): Promise<TerminalPane | null> {
    try {
      const text = (await native.takeHandoff(paneId)) ?? '';
      if (this.endedAway.delete(paneId)) {
        native.closePty(paneId).catch(ignore);
        return null;
      }
      return await TerminalPane.attach(this.owner.effectiveConfig(), paneId, text, this.paneDeps);
    } catch {
      return null;
    }
  }

  /** A shell's end that this window heard for a pane it does not show. */
  onExitElsewhere(paneId: string): void {
    if (this.windows.has(paneId) || this.arriving.has(paneId)) this.endedAway.add(paneId);
  }

  /** Asks every detached window this one opened to close; each ends its own pane. */
  closeAll(): void {
    for (const label of this.windows.values()) {
      this.host
        .windowExists(label)
        .then((exists) => (exists ? this.host.closeWindow(label) : undefined))
        .catch(ignore);
    }
    this.windows.clear();
  }
}
