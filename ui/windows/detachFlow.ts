// The main window's side of detached panes. The shell stays where it is; its
// screen moves to a window of its own through the core's hand-off store, and
// comes back the same way when that window hands it back.

import * as bindings from '../core/bindings';
import { removeLeaf, singleLayout, splitFocused, type Layout } from '../core/layout';
import type { AppConfig } from '../core/settings';
import { TerminalPane, type PaneDeps } from '../core/terminal';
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
  effectiveConfig(): AppConfig;
  /** Gives a pane brought in from elsewhere the window's font zoom and its handlers. */
  adoptPane(pane: TerminalPane): void;
  commit(layout: Layout): void;
}

const ignore = (): void => undefined;

export class DetachFlow {
  /** Pane id to the label of the detached window that hosts it. */
  readonly windows = new Map<string, string>();

  constructor(
    private readonly owner: DetachOwner,
    private readonly host: WindowHost,
    private readonly paneDeps: PaneDeps,
  ) {}

  /** Moves the focused pane into a new window; any failure leaves it in place and usable. */
  async detachFocused(): Promise<void> {
    const { layout: current, panes } = this.owner;
    const id = current.focused;
    const pane = id === null ? undefined : panes.get(id);
    if (id === null || !pane || panes.size < 2) return;
    // The screen as it is now, before anything waits.
    const text = pane.serialize();
    try {
      await bindings.stashHandoff(id, text);
      await this.openWindow(id);
    } catch {
      return;
    }
    const { layout } = removeLeaf(this.owner.layout, id);
    this.owner.panes.delete(id);
    this.owner.fileTree.forget(id);
    pane.detachDispose();
    this.owner.commit(layout);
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
    if (this.owner.panes.has(paneId)) return;
    this.windows.delete(paneId);
    let pane: TerminalPane;
    try {
      const text = (await bindings.takeHandoff(paneId)) ?? '';
      pane = await TerminalPane.attach(this.owner.effectiveConfig(), paneId, text, this.paneDeps);
    } catch {
      return;
    }
    if (this.owner.closing) {
      // The window is going; the shell must not outlive it.
      pane.dispose().catch(ignore);
      return;
    }
    this.owner.adoptPane(pane);
    // A zoom stays: the returned pane is focused, but hidden until the zoom ends.
    const layout = this.owner.layout;
    this.owner.commit(layout.root !== null ? splitFocused(layout, 'right', paneId) : singleLayout(paneId));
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
