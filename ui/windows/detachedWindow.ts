// The controller of a window that hosts one pane detached from a main window:
// it takes the pane's screen from the core's hand-off store, binds a fresh
// terminal to the running shell, and either hands the pane back to the main
// window it came from or ends it when the window closes. It has no layout, no
// sidebar, no editor and no backgrounded panes; it has its own key map (with
// "d" after the prefix handing the pane back), settings window and remote bridge.

import * as native from '../host/nativeCommands';
import { setFocusFallback } from '../core/focusLayers';
import type { KeymapTimers } from '../model/keymap';
import type { AppConfig, Settings } from '../model/settings';
import { TerminalPane, type PaneDeps } from '../core/terminal';
import { paneCommandGate } from './appCommands';
import type { PieceFactories, RemoteBridgeDeps, RemoteBridgePiece } from './pieces';
import { paneSummary, RemoteBridge } from '../remote/remoteBridge';
import { restartNotice } from './restartNotice';
import { WindowChrome } from './windowChrome';
import { cancelMove, stashForMove } from './paneMove';
import { closeCurrentWindow, openMainWindow, pageWindowHost, type CloseRequest, type WindowHost } from './windowHost';

/** What a detached window is built with besides its page; tests give fakes. */
export interface DetachedWindowDeps {
  window?: WindowHost;
  pieces?: Partial<Pick<PieceFactories, 'remoteBridge' | 'settingsWindow'>>;
  pane?: PaneDeps;
  keymapTimers?: Partial<KeymapTimers>;
  /** A clock that never goes back, in milliseconds. */
  now?: () => number;
}

// The core's refusal of a pane id it does not hold.
const PANE_NOT_FOUND = 'pane not found: ';

const ignore = (): void => undefined;

function isPaneNotFound(e: unknown): boolean {
  return typeof e === 'string' && e.startsWith(PANE_NOT_FOUND);
}

export class DetachedPaneWindow extends WindowChrome {
  readonly container: HTMLElement;
  readonly paneId: string;
  readonly owner: string | null;
  pane: TerminalPane | null = null;
  readonly remote: RemoteBridgePiece;
  reattaching = false;
  closing = false;

  // The pane's shell ended while it was being handed back.
  private exitedMeanwhile = false;
  private readonly host: WindowHost;
  private readonly paneDeps: PaneDeps;
  private readonly now: () => number;

  constructor(
    container: HTMLElement,
    config: AppConfig,
    settings: Settings,
    paneId: string,
    owner: string | null = null,
    deps: DetachedWindowDeps = {},
  ) {
    const pieces = {
      remoteBridge: (bridgeDeps: RemoteBridgeDeps) => new RemoteBridge(bridgeDeps),
      ...deps.pieces,
    };
    super({
      config,
      settings,
      ownBindings: { d: 'reattach_pane' },
      keymapTimers: deps.keymapTimers,
      settingsWindow: pieces.settingsWindow,
      fileDialogNeedsPane: true,
    });
    this.host = deps.window ?? pageWindowHost;
    this.paneDeps = deps.pane ?? {};
    this.now = deps.now ?? (() => performance.now());

    this.container = container;
    this.paneId = paneId;
    this.owner = owner;
    this.remote = pieces.remoteBridge({
      windowLabel: this.host.label(),
      panes: () => (this.pane ? [paneSummary(this.paneId, this.pane, false)] : []),
      focusedPaneId: () => this.paneId,
      snapshot: (id) =>
        id === this.paneId && this.pane
          ? { serialized: this.pane.serialize(), cols: this.pane.term.cols, rows: this.pane.term.rows }
          : null,
      // Pairing and new panes go to a main window whenever there is one.
      eligibleAsTarget: false,
      closePane: (id) => this.closePaneConfirmed(id),
      pane: (id) => (id === this.paneId ? this.pane : null),
      onIndicatorClick: () => this.openSettings('remote'),
    });
    setFocusFallback(() => this.pane?.focus());
    container.append(this.remote.indicator);
  }

  // What the window's chrome reaches: its one pane, once it has arrived.

  focusedPane(): TerminalPane | null {
    return this.pane;
  }

  protected override visiblePanes(): Iterable<TerminalPane> {
    return this.pane ? [this.pane] : [];
  }

  /** Installs the window's handlers, takes over the pane and shows it. */
  async start(): Promise<void> {
    document.addEventListener('keydown', this.onKeyDown, true);
    window.addEventListener('resize', () => this.pane?.refit());
    this.remote.start().catch(ignore);
    native
      .onPtyExit((id) => {
        if (id === this.paneId) void this.onPaneExited();
      })
      .catch(ignore);
    this.host.onCloseRequested((request) => this.onCloseRequested(request)).catch(ignore);

    let pane: TerminalPane;
    // The window's earlier page went away (a crash, a reload) and this page
    // takes the pane back: its earlier screen is gone.
    const restarted = (await native.orphanedPanes().catch((): string[] => [])).includes(this.paneId);
    try {
      const text = (await native.takeHandoff(this.paneId)) ?? '';
      pane = await TerminalPane.attach(this.effectiveConfig(), this.paneId, text, this.paneDeps);
    } catch (e) {
      // The pane has ended meanwhile: a window with nothing in it has no use.
      // Its close request still sends close_pty, which is harmless now.
      if (isPaneNotFound(e)) this.host.closeCurrent().catch(ignore);
      throw e;
    }
    if (this.closing) {
      pane.detachDispose();
      return;
    }
    pane.onAppCommand = paneCommandGate(this.now, (text) => this.onAppCommand(text));
    // A zoom key pressed while the pane was on its way.
    this.fitZoom(pane);
    this.pane = pane;
    this.remote.publish();
    const s = pane.el.style;
    s.position = 'absolute';
    s.left = '0';
    s.top = '0';
    s.width = '100%';
    s.height = '100%';
    pane.el.classList.add('focused');
    this.container.append(pane.el);
    pane.refit();
    pane.focus();
    if (restarted) pane.showNotice(restartNotice(0));
  }

  // Handing the pane back.

  reattach(): void {
    void this.handBack();
  }

  private async handBack(): Promise<void> {
    const pane = this.pane;
    if (!pane || this.reattaching || this.closing) return;
    this.reattaching = true;
    let held = false;
    try {
      // Only the owner takes the pane. With no owner, or one that is gone, the
      // pane would land in no window (or in several): it stays here instead.
      if (!this.owner || !(await this.host.windowExists(this.owner))) {
        this.handBackFailed();
        return;
      }
      await stashForMove(pane, this.paneId);
      held = true;
      await native.emitReattachPane(this.paneId, this.owner);
    } catch {
      // What the core held for the owner, which is not coming, shows here.
      if (held) cancelMove(pane);
      this.handBackFailed();
      return;
    }
    this.pane = null;
    pane.detachDispose();
    await this.destroyWindow();
  }

  // The pane stays here; a shell that ended meanwhile now ends the window.
  private handBackFailed(): void {
    this.reattaching = false;
    if (this.exitedMeanwhile) void this.onPaneExited();
  }

  // Closing.

  async onCloseRequested(request: CloseRequest): Promise<void> {
    // Handing back, or already ending: the window goes and the pane is not touched.
    if (this.reattaching || this.closing) return;
    request.preventDefault();
    this.closing = true;
    await native.closePty(this.paneId).catch(ignore);
    await this.destroyWindow();
  }

  async closePane(): Promise<void> {
    const yes = await this.host.confirm('Close this terminal?').catch(() => false);
    if (yes) this.host.closeCurrent().catch(ignore);
  }

  closePaneConfirmed(id: string): void {
    if (id === this.paneId) this.host.closeCurrent().catch(ignore);
  }

  private async onPaneExited(): Promise<void> {
    // While handing back, the pane is the owner's to end, unless it stays here.
    if (this.reattaching) {
      this.exitedMeanwhile = true;
      return;
    }
    if (!this.closing) {
      this.closing = true;
      await native.closePty(this.paneId).catch(ignore);
    }
    await this.destroyWindow();
  }

  async destroyWindow(): Promise<void> {
    this.closing = true;
    await closeCurrentWindow(this.host);
  }

  newWindow(): void {
    openMainWindow(this.pane?.cwd ?? null, this.host).catch(ignore);
  }
}
