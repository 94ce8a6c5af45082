// The controller of a window that hosts one pane detached from a main window:
// it takes the pane's screen from the core's hand-off store, binds a fresh
// terminal to the running shell, and either hands the pane back to the main
// window it came from or ends it when the window closes. It has no layout, no
// sidebar, no editor and no backgrounded panes; it has its own key map (with
// "d" after the prefix handing the pane back), settings window and remote bridge.

import { actionCatalog, runAction, type ActionTarget } from '../core/actions';
import * as bindings from '../core/bindings';
import { defaultKeymap, Keymap, type KeymapConfig, type KeymapTimers } from '../core/keymap';
import { shellQuotePath } from '../core/paths';
import { applyThemeVars, saveSettings, type AppConfig, type Settings } from '../core/settings';
import { TerminalPane, type PaneDeps } from '../core/terminal';
import { firstWord, paneCommandGate } from './appCommands';
import { SettingsWindow } from '../settings/settingsWindow';
import type { PieceFactories, RemoteBridgePiece, SettingsWindowDeps, SettingsWindowPiece } from './pieces';
import { paneSummary, standInPieces } from './standIns';
import { closeCurrentWindow, openMainWindow, pageWindowHost, type CloseRequest, type WindowHost } from './windowHost';
import { zoomedFontSize } from './fontZoom';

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

export class DetachedPaneWindow implements ActionTarget {
  readonly container: HTMLElement;
  readonly paneId: string;
  readonly owner: string | null;
  readonly config: AppConfig;
  settings: Settings;
  pane: TerminalPane | null = null;
  readonly keymap: Keymap;
  readonly settingsWindow: SettingsWindowPiece;
  readonly remote: RemoteBridgePiece;
  fontSize: number;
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
    this.host = deps.window ?? pageWindowHost;
    this.paneDeps = deps.pane ?? {};
    this.now = deps.now ?? (() => performance.now());
    const pieces = {
      ...standInPieces,
      settingsWindow: (settingsDeps: SettingsWindowDeps) => new SettingsWindow(settingsDeps),
      ...deps.pieces,
    };

    this.container = container;
    this.paneId = paneId;
    this.owner = owner;
    this.config = config;
    this.settings = settings;
    this.fontSize = settings.display.fontSize;
    this.keymap = new Keymap(this.keymapConfig(), deps.keymapTimers);
    this.settingsWindow = pieces.settingsWindow({
      getSettings: () => this.settings,
      onChange: (s) => this.onSettingsChanged(s),
      keymap: {
        prefix: this.config.prefix || defaultKeymap.prefix,
        prefixBindings: this.keymapConfig().prefixBindings,
        globalBindings: defaultKeymap.globalBindings ?? {},
      },
      actionInfo: actionCatalog,
    });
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
      onIndicatorClick: () => this.settingsWindow.open('remote'),
      onPromptClosed: () => this.pane?.focus(),
    });
    container.append(this.remote.indicator);
  }

  keymapConfig(): KeymapConfig {
    return {
      ...defaultKeymap,
      prefix: this.config.prefix || defaultKeymap.prefix,
      prefixBindings: { ...defaultKeymap.prefixBindings, ...this.config.keybindings, d: 'reattach_pane' },
    };
  }

  effectiveConfig(): AppConfig {
    return { ...this.config, fontFamily: this.settings.display.fontFamily, fontSize: this.settings.display.fontSize };
  }

  /** Installs the window's handlers, takes over the pane and shows it. */
  async start(): Promise<void> {
    document.addEventListener('keydown', this.onKeyDown, true);
    window.addEventListener('resize', () => this.pane?.refit());
    this.remote.start().catch(ignore);
    bindings
      .onPtyExit((id) => {
        if (id === this.paneId) void this.onPaneExited();
      })
      .catch(ignore);
    this.host.onCloseRequested((request) => this.onCloseRequested(request)).catch(ignore);

    let pane: TerminalPane;
    try {
      const text = (await bindings.takeHandoff(this.paneId)) ?? '';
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
    if (this.fontSize !== this.settings.display.fontSize) pane.setFontSize(this.fontSize);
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
  }

  // Key routing: every key of the window passes here first (capture phase).
  readonly onKeyDown = (e: KeyboardEvent): void => {
    if (this.remote.isPromptOpen) {
      if (this.remote.handleKey(e)) {
        e.preventDefault();
        e.stopPropagation();
      }
      return;
    }
    if (this.settingsWindow.isOpen) {
      if (e.key === 'Escape') {
        e.preventDefault();
        this.settingsWindow.close();
        this.pane?.focus();
      }
      return;
    }
    const outcome = this.keymap.handleKey({
      key: e.key,
      ctrlKey: e.ctrlKey,
      shiftKey: e.shiftKey,
      altKey: e.altKey,
      metaKey: e.metaKey,
    });
    if (!outcome.handled) return;
    e.preventDefault();
    e.stopPropagation();
    if ('sendPrefix' in outcome) this.pane?.sendBytes(this.keymap.prefixBytes());
    else if ('action' in outcome) runAction(outcome.action, this);
  };

  // Handing the pane back.

  reattach(): void {
    void this.handBack();
  }

  private async handBack(): Promise<void> {
    const pane = this.pane;
    if (!pane || this.reattaching || this.closing) return;
    this.reattaching = true;
    // The screen as it is now, before anything waits.
    const text = pane.serialize();
    try {
      // Only the owner takes the pane. With no owner, or one that is gone, the
      // pane would land in no window (or in several): it stays here instead.
      if (!this.owner || !(await this.host.windowExists(this.owner))) {
        this.handBackFailed();
        return;
      }
      await bindings.stashHandoff(this.paneId, text);
      await bindings.emitReattachPane(this.paneId, this.owner);
    } catch {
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
    await bindings.closePty(this.paneId).catch(ignore);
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
      await bindings.closePty(this.paneId).catch(ignore);
    }
    await this.destroyWindow();
  }

  async destroyWindow(): Promise<void> {
    this.closing = true;
    await closeCurrentWindow(this.host);
  }

  // The shell's own commands (OSC 5170): a detached window knows only these.

  onAppCommand(text: string): void {
    switch (firstWord(text).toLowerCase()) {
      case 'settings':
      case 'config':
        this.openSettings();
        break;
      case 'reload':
        this.reloadConfig();
        break;
      case 'window':
      case 'new':
        this.newWindow();
        break;
      default:
        break;
    }
  }

  newWindow(): void {
    openMainWindow(this.pane?.cwd ?? null, this.host).catch(ignore);
  }

  reloadConfig(): void {
    this.keymap.setConfig(this.keymapConfig());
  }

  openSettings(): void {
    this.settingsWindow.open();
  }

  async openFileDialog(): Promise<void> {
    if (!this.pane) return;
    let path: string | null;
    try {
      path = await bindings.pickFile();
    } catch {
      return;
    }
    if (!path) return;
    // A name with control characters types nothing: the terminal would act on
    // them (a carriage return runs the line) before the shell saw the quotes.
    const quoted = shellQuotePath(path);
    const pane = this.pane;
    if (quoted === null || !pane) return;
    pane.focus();
    pane.sendText(quoted);
  }

  onSettingsChanged(settings: Settings): void {
    this.settings = settings;
    saveSettings(settings);
    applyThemeVars(settings.display);
    this.fontSize = settings.display.fontSize;
    this.pane?.applyDisplay(settings.display.fontFamily, settings.display.fontSize);
  }

  zoomIn(): void {
    this.applyFontSize(this.fontSize + 1);
  }

  zoomOut(): void {
    this.applyFontSize(this.fontSize - 1);
  }

  zoomReset(): void {
    this.applyFontSize(this.config.fontSize);
  }

  applyFontSize(n: number): void {
    const size = zoomedFontSize(n);
    if (size === undefined || size === this.fontSize) return;
    this.fontSize = size;
    this.pane?.setFontSize(size);
  }

  // Actions that need a layout, a sidebar, an editor or backgrounded panes do
  // nothing in a window of one pane.

  split(): void {}
  focus(): void {}
  focusNext(): void {}
  move(): void {}
  resize(): void {}
  toggleZoom(): void {}
  detach(): void {}
  backgroundPane(): void {}
  showBackground(): void {}
  toggleSidebar(): void {}
  toggleEditor(): void {}
}
