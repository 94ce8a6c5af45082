// The controller of a main window: its split layout of terminal panes, every key
// pressed in the window, the pieces beside the terminals (file sidebar, editor,
// settings, remote-control bridge, backgrounded panes), the shells' own commands,
// and the end of everything the window owns when it closes.

import { actionCatalog, runAction, type ActionTarget } from '../core/actions';
import * as bindings from '../core/bindings';
import { defaultKeymap, Keymap, type KeymapConfig, type KeymapTimers } from '../core/keymap';
import {
  emptyLayout,
  focusDirection,
  focusNextLeaf,
  leafOrder,
  moveFocused,
  removeLeaf,
  resizeFocused,
  setRatio,
  singleLayout,
  splitFocused,
  toggleZoomed,
  type Direction,
  type Layout,
  type LayoutPath,
} from '../core/layout';
import { baseName, resolvePath, shellQuotePath } from '../core/paths';
import { renderLayout } from '../core/renderer';
import { applyThemeVars, remoteConfigOf, saveSettings, type AppConfig, type Settings } from '../core/settings';
import { TerminalPane, type PaneConfig, type PaneDeps } from '../core/terminal';
import type { PublishedPane } from '../core/types';
import { SettingsWindow } from '../settings/settingsWindow';
import type {
  BackgroundEntry,
  BackgroundPanelPiece,
  EditorPiece,
  FileTreePiece,
  PaneSnapshot,
  PieceFactories,
  RemoteBridgePiece,
  SettingsWindowPiece,
} from './pieces';
import { firstWord, paneCommandGate } from './appCommands';
import { BackgroundPanel } from './backgroundPanel';
import { buildRoster, standInPieces } from './standIns';
import {
  closeCurrentWindow,
  openMainWindow,
  pageWindowHost,
  type CloseRequest,
  type WindowHost,
  type WindowOptions,
} from './windowHost';
import { zoomedFontSize } from './fontZoom';

/** A pane kept running while hidden, and since when. */
export interface BackgroundedPane {
  pane: TerminalPane;
  since: number;
}

/** What a main window is built with besides its page; tests give fakes. */
export interface AppDeps {
  window?: WindowHost;
  pieces?: Partial<PieceFactories>;
  pane?: PaneDeps;
  keymapTimers?: Partial<KeymapTimers>;
  /** A clock that never goes back, in milliseconds. */
  now?: () => number;
}

const ignore = (): void => undefined;

function unsavedQuestion(n: number): string {
  return `${n === 1 ? '1 file has' : `${n} files have`} unsaved changes. Close anyway?`;
}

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

export class App implements ActionTarget {
  layout: Layout = emptyLayout();
  readonly panes = new Map<string, TerminalPane>();
  readonly config: AppConfig;
  settings: Settings;
  readonly keymap: Keymap;
  readonly settingsWindow: SettingsWindowPiece;
  readonly fileTree: FileTreePiece;
  readonly editor: EditorPiece;
  readonly backgroundPanel: BackgroundPanelPiece;
  readonly remote: RemoteBridgePiece;
  readonly backgrounded = new Map<string, BackgroundedPane>();
  nextSeq = 0;
  readonly detachedWindows = new Map<string, string>();
  readonly windowLabel: string;
  readonly container: HTMLDivElement;
  fontSize: number;
  closing = false;
  readonly initialCwd: string | null;

  private readonly host: WindowHost;
  private readonly paneDeps: PaneDeps;
  private readonly now: () => number;
  // Set while the close question is open, so a second close request asks nothing.
  private closeAsked = false;

  constructor(app: HTMLElement, config: AppConfig, settings: Settings, cwd?: string | null, deps: AppDeps = {}) {
    this.host = deps.window ?? pageWindowHost;
    this.paneDeps = deps.pane ?? {};
    this.now = deps.now ?? (() => performance.now());
    const pieces: PieceFactories = {
      ...standInPieces,
      backgroundPanel: (panelDeps) => new BackgroundPanel(panelDeps),
      settingsWindow: (settingsDeps) => new SettingsWindow(settingsDeps),
      ...deps.pieces,
    };
    this.windowLabel = this.host.label();

    this.initialCwd = cwd ?? null;
    this.config = config;
    this.settings = settings;
    this.fontSize = settings.display.fontSize;
    this.keymap = new Keymap(this.keymapConfig(), deps.keymapTimers);
    this.container = document.createElement('div');
    this.container.className = 'layout-root';
    this.fileTree = pieces.fileTree({
      onInsertPath: (path) => this.insertQuotedPath(path, ''),
      onChangeDir: (path) => this.insertQuotedPath(path, 'cd ', '\r'),
      onOpenFile: (path) => void this.editor.openFile(path),
      onLeave: () => this.focusedPane()?.focus(),
      onResize: () => this.refitAll(),
    });
    this.editor = pieces.editor({
      onLeave: () => this.focusedPane()?.focus(),
      onResize: () => this.refitAll(),
    });
    this.editor.setFontSize(this.fontSize);
    this.backgroundPanel = pieces.backgroundPanel({
      list: () => this.backgroundEntries(),
      restore: (id) => this.restoreBackgrounded(id),
      kill: (id) => this.killBackgrounded(id),
      onClose: () => this.focusedPane()?.focus(),
    });
    this.remote = pieces.remoteBridge({
      windowLabel: this.windowLabel,
      panes: () => this.remotePanes(),
      focusedPaneId: () => this.layout.focused,
      snapshot: (id) => this.remoteSnapshot(id),
      createPane: (dir) => void this.splitInto('right', dir),
      closePane: (id) => this.closePaneConfirmed(id),
      onIndicatorClick: () => this.settingsWindow.open('remote'),
      onPromptClosed: () => this.focusedPane()?.focus(),
    });
    app.append(this.fileTree.el, this.container, this.editor.el, this.backgroundPanel.indicator, this.remote.indicator);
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
  }

  keymapConfig(): KeymapConfig {
    return {
      ...defaultKeymap,
      prefix: this.config.prefix || defaultKeymap.prefix,
      prefixBindings: { ...defaultKeymap.prefixBindings, ...this.config.keybindings },
    };
  }

  /** Installs the window's listeners, starts the remote bridge and shows the first pane. */
  async start(): Promise<void> {
    document.addEventListener('keydown', this.onKeyDown, true);
    window.addEventListener('resize', () => this.refitAll());
    bindings.onPtyExit((id) => this.onPaneExited(id)).catch(ignore);
    bindings
      .onReattachPane((id, owner) => {
        if (owner === null || owner === '' || owner === this.windowLabel) this.onReattach(id);
      })
      .catch(ignore);
    this.host.onCloseRequested((request) => this.onCloseRequested(request)).catch(ignore);
    this.remote
      .start()
      .then(() => this.enableRemoteAtStartup())
      .catch(ignore);

    const pane = await this.spawnPane(this.initialCwd);
    if (this.closing) {
      // The window is going; the shell must not outlive it.
      pane.dispose().catch(ignore);
      return;
    }
    this.adoptPane(pane);
    const id = pane.id ?? this.placeholderId();
    if (this.layout.root !== null) {
      // A split finished first; keep its pane and place this one beside it.
      this.commit(splitFocused(this.layout, 'right', id));
      return;
    }
    this.layout = singleLayout(id);
    this.render();
    this.focusedPane()?.focus();
  }

  private placeholderId(): string {
    return `pane-local-${this.nextSeq++}`;
  }

  // Key routing: every key of the window passes here first (capture phase).
  readonly onKeyDown = (e: KeyboardEvent): void => {
    const swallow = (): void => {
      e.preventDefault();
      e.stopPropagation();
    };
    if (this.remote.isPromptOpen) {
      if (this.remote.handleKey(e)) swallow();
      return;
    }
    if (this.settingsWindow.isOpen) {
      if (e.key === 'Escape') {
        e.preventDefault();
        this.settingsWindow.close();
        this.focusedPane()?.focus();
      }
      return;
    }
    if (this.backgroundPanel.isOpen) {
      swallow();
      this.backgroundPanel.handleKey(e);
      return;
    }
    if (!this.keymap.isInPrefix && this.fileTree.isFocused && this.fileTree.handleKey(e)) {
      swallow();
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
    swallow();
    if ('sendPrefix' in outcome) {
      if (this.editor.isFocused) this.editor.selectAll();
      else this.focusedPane()?.sendBytes(this.keymap.prefixBytes());
    } else if ('action' in outcome) {
      runAction(outcome.action, this);
    }
  };

  // Panes.

  focusedPane(): TerminalPane | null {
    return this.layout.focused === null ? null : (this.panes.get(this.layout.focused) ?? null);
  }

  effectiveConfig(): AppConfig {
    return { ...this.config, fontFamily: this.settings.display.fontFamily, fontSize: this.settings.display.fontSize };
  }

  // Spawns a pane's shell and widget; the pane is not the window's yet.
  private async spawnPane(cwd: string | null | undefined): Promise<TerminalPane> {
    const config: PaneConfig = this.effectiveConfig();
    const pane = await TerminalPane.create(
      config,
      {
        cwd: cwd ?? undefined,
        aliases: this.settings.aliases,
        banner: this.settings.banner,
        promptInfo: this.settings.promptInfo,
      },
      this.paneDeps,
    );
    if (this.fontSize !== this.settings.display.fontSize) pane.setFontSize(this.fontSize);
    return pane;
  }

  // Makes a spawned pane the window's. Callers place it in the layout at once,
  // before anything else can run.
  private adoptPane(pane: TerminalPane): TerminalPane {
    if (pane.id !== null) this.panes.set(pane.id, pane);
    this.wirePane(pane, pane.id);
    return pane;
  }

  async newPane(cwd?: string | null): Promise<TerminalPane> {
    return this.adoptPane(await this.spawnPane(cwd));
  }

  wirePane(pane: TerminalPane, id: string | null): void {
    pane.onFocus = () => this.onPaneFocused(id);
    pane.onAppCommand = paneCommandGate(this.now, (text) => this.onAppCommand(text));
    pane.onCwdChange = () => {
      if (id !== null && id === this.layout.focused) this.syncSidebar();
    };
  }

  onPaneFocused(id: string | null): void {
    if (id === null || id === this.layout.focused || !this.panes.has(id)) return;
    this.layout = { ...this.layout, focused: id };
    this.render();
    this.syncSidebar();
  }

  syncSidebar(): void {
    this.fileTree.follow(this.layout.focused, this.focusedPane()?.cwd ?? null);
  }

  // Drawing.

  render(): void {
    renderLayout(this.layout, {
      container: this.container,
      panes: this.panes,
      onRatioChange: (path, ratio) => this.onRatioChange(path, ratio),
    });
    this.remote.publish();
  }

  commit(layout: Layout): void {
    this.layout = layout;
    this.render();
    this.focusedPane()?.focus();
    this.syncSidebar();
  }

  onRatioChange(path: LayoutPath, ratio: number): void {
    this.layout = setRatio(this.layout, path, ratio);
    this.render();
  }

  refitAll(): void {
    for (const pane of this.panes.values()) pane.refit();
  }

  // Layout actions.

  split(direction: Direction): void {
    void this.splitInto(direction, this.focusedPane()?.cwd ?? null);
  }

  /**
   * Spawns a pane and splits the pane focused when it is ready. Without a cwd the
   * new shell starts in the focused pane's folder; an empty one means the home folder.
   */
  async splitInto(direction: Direction, cwd?: string | null): Promise<void> {
    const dir = cwd ?? this.focusedPane()?.cwd ?? null;
    let pane: TerminalPane;
    try {
      pane = await this.spawnPane(dir);
    } catch {
      return;
    }
    if (this.closing || pane.id === null) {
      pane.dispose().catch(ignore);
      return;
    }
    this.adoptPane(pane);
    this.commit(this.layout.root !== null ? splitFocused(this.layout, direction, pane.id) : singleLayout(pane.id));
  }

  focus(direction: Direction): void {
    this.commit(focusDirection(this.layout, direction));
  }

  focusNext(): void {
    this.commit(focusNextLeaf(this.layout));
  }

  move(direction: Direction): void {
    this.commit(moveFocused(this.layout, direction));
  }

  resize(direction: Direction): void {
    this.commit(resizeFocused(this.layout, direction, this.config.resizeStep));
  }

  toggleZoom(): void {
    this.commit(toggleZoomed(this.layout));
  }

  async closePane(): Promise<void> {
    const id = this.layout.focused;
    if (id === null) return;
    if (await this.host.confirm('Close this pane?')) this.closePaneConfirmed(id);
  }

  closePaneConfirmed(id: string): void {
    if (this.backgrounded.has(id)) {
      this.killBackgrounded(id);
      return;
    }
    if (this.panes.has(id)) this.removePane(id);
  }

  removePane(id: string): void {
    const { layout, removedPaneId } = removeLeaf(this.layout, id);
    if (removedPaneId !== null) {
      const pane = this.panes.get(removedPaneId);
      this.panes.delete(removedPaneId);
      this.fileTree.forget(removedPaneId);
      pane?.dispose().catch(ignore);
    }
    this.commit(layout);
    if (layout.root !== null) return;
    // No visible pane is left: the newest backgrounded one comes back, or else
    // the window closes, asking about unsaved files first.
    const newest = [...this.backgrounded.keys()].at(-1);
    if (newest !== undefined) this.restoreBackgrounded(newest);
    else this.host.closeCurrent().catch(ignore);
  }

  onPaneExited(id: string): void {
    if (this.backgrounded.has(id)) this.killBackgrounded(id);
    else if (this.panes.has(id)) this.removePane(id);
  }

  insertIntoTerminal(text: string): void {
    const pane = this.focusedPane();
    if (!pane) return;
    pane.focus();
    pane.sendText(text);
  }

  // Types a path as one shell word. A name with control characters types nothing:
  // the terminal would act on them (a carriage return runs the line) before the
  // shell ever saw the quotes.
  private insertQuotedPath(path: string, before: string, after = ''): void {
    const quoted = shellQuotePath(path);
    if (quoted !== null) this.insertIntoTerminal(before + quoted + after);
  }

  // Remote control.

  remotePanes(): PublishedPane[] {
    const hidden = new Map<string, TerminalPane>();
    for (const [id, entry] of this.backgrounded) hidden.set(id, entry.pane);
    return buildRoster(leafOrder(this.layout.root), this.panes, hidden);
  }

  remoteSnapshot(id: string): PaneSnapshot | null {
    const pane = this.panes.get(id) ?? this.backgrounded.get(id)?.pane;
    if (!pane) return null;
    return { serialized: pane.serialize(), cols: pane.term.cols, rows: pane.term.rows };
  }

  private enableRemoteAtStartup(): void {
    if (this.windowLabel !== 'main' || !this.settings.remote.enableAtStartup || this.remote.isEnabled) return;
    bindings.remoteEnable(remoteConfigOf(this.settings.remote)).catch(ignore);
  }

  // Backgrounded panes: out of the layout, their shells and widgets running on hidden.

  backgroundPane(): void {
    const id = this.layout.focused;
    const pane = id === null ? undefined : this.panes.get(id);
    // The layout never becomes empty this way.
    if (id === null || !pane || this.panes.size < 2) return;
    const { layout } = removeLeaf(this.layout, id);
    this.panes.delete(id);
    this.backgrounded.set(id, { pane, since: Date.now() });
    pane.el.style.display = 'none';
    pane.el.classList.remove('focused');
    this.backgroundPanel.update();
    this.commit(layout);
  }

  showBackground(): void {
    this.backgroundPanel.open();
  }

  backgroundEntries(): BackgroundEntry[] {
    return [...this.backgrounded].map(([id, { pane, since }]) => ({
      id,
      title: pane.title ?? (pane.cwd ? baseName(pane.cwd) : id),
      preview: pane.previewLine(),
      since,
    }));
  }

  /** Brings a backgrounded pane back to the right of the focused one; a zoom is cleared first. */
  restoreBackgrounded(id: string): void {
    const entry = this.backgrounded.get(id);
    if (!entry) return;
    this.backgrounded.delete(id);
    this.panes.set(id, entry.pane);
    entry.pane.el.style.display = 'block';
    this.backgroundPanel.update();
    const layout = this.layout.zoomed !== null ? { ...this.layout, zoomed: null } : this.layout;
    this.commit(layout.root !== null ? splitFocused(layout, 'right', id) : singleLayout(id));
  }

  killBackgrounded(id: string): void {
    const entry = this.backgrounded.get(id);
    if (!entry) return;
    this.backgrounded.delete(id);
    this.fileTree.forget(id);
    entry.pane.dispose().catch(ignore);
    this.backgroundPanel.update();
    this.remote.publish();
  }

  async killAllBackgrounded(): Promise<void> {
    const ending = [...this.backgrounded.values()].map(({ pane }) => pane.dispose().catch(ignore));
    this.backgrounded.clear();
    this.backgroundPanel.update();
    await Promise.all(ending);
  }

  // Detached panes: the shell stays; its screen moves to a window of its own
  // through the core's hand-off store, and comes back the same way.

  detach(): void {
    void this.detachFocused();
  }

  private async detachFocused(): Promise<void> {
    const id = this.layout.focused;
    const pane = id === null ? undefined : this.panes.get(id);
    if (id === null || !pane || this.panes.size < 2) return;
    // The screen as it is now, before anything waits.
    const text = pane.serialize();
    try {
      await bindings.stashHandoff(id, text);
      await this.openDetachedWindow(id);
    } catch {
      return;
    }
    const { layout } = removeLeaf(this.layout, id);
    this.panes.delete(id);
    this.fileTree.forget(id);
    pane.detachDispose();
    this.commit(layout);
  }

  /** Opens the window that takes over the pane; fails with the host's reason. */
  async openDetachedWindow(paneId: string): Promise<void> {
    const options = detachedWindowOptions(paneId, this.windowLabel);
    const label = `detached-${paneId}-${this.nextSeq++}`;
    try {
      await this.host.createWindow(label, options);
    } catch (e) {
      throw new Error(e instanceof Error ? e.message : String(e));
    }
    this.detachedWindows.set(paneId, label);
  }

  /** A main window has nothing to hand back. */
  reattach(): void {}

  /** Takes back a pane a detached window handed on, to the right of the focused pane. */
  onReattach(paneId: string): void {
    void this.takeBack(paneId);
  }

  private async takeBack(paneId: string): Promise<void> {
    if (this.panes.has(paneId)) return;
    this.detachedWindows.delete(paneId);
    let pane: TerminalPane;
    try {
      const text = (await bindings.takeHandoff(paneId)) ?? '';
      pane = await TerminalPane.attach(this.effectiveConfig(), paneId, text, this.paneDeps);
    } catch {
      return;
    }
    if (this.closing) {
      // The window is going; the shell must not outlive it.
      pane.dispose().catch(ignore);
      return;
    }
    if (this.fontSize !== this.settings.display.fontSize) pane.setFontSize(this.fontSize);
    this.wirePane(pane, paneId);
    this.panes.set(paneId, pane);
    // A zoom stays: the returned pane is focused, but hidden until the zoom ends.
    this.commit(this.layout.root !== null ? splitFocused(this.layout, 'right', paneId) : singleLayout(paneId));
  }

  /** Asks every detached window this one opened to close; each ends its own pane. */
  closeDetachedWindows(): void {
    for (const label of this.detachedWindows.values()) {
      this.host
        .windowExists(label)
        .then((exists) => (exists ? this.host.closeWindow(label) : undefined))
        .catch(ignore);
    }
    this.detachedWindows.clear();
  }

  // Closing the window.

  async onCloseRequested(request: CloseRequest): Promise<void> {
    if (this.closing) return;
    request.preventDefault();
    if (this.closeAsked) return;
    this.closeAsked = true;
    let close: boolean;
    try {
      close = await this.confirmUnsaved();
    } finally {
      this.closeAsked = false;
    }
    if (!close) return;
    this.closing = true;
    this.closeDetachedWindows();
    await this.killAllBackgrounded();
    const ending = [...this.panes.values()].map((pane) => pane.dispose().catch(ignore));
    this.panes.clear();
    await Promise.all(ending);
    await closeCurrentWindow(this.host);
  }

  async confirmUnsaved(): Promise<boolean> {
    const n = this.editor.unsavedCount;
    if (n === 0) return true;
    if (await this.host.confirm(unsavedQuestion(n))) return true;
    if (this.layout.root === null) void this.splitInto('right');
    this.editor.open();
    return false;
  }

  // The shell's own commands (OSC 5170).

  onAppCommand(text: string): void {
    const trimmed = text.trim();
    const word = firstWord(trimmed);
    switch (word.toLowerCase()) {
      case 'settings':
      case 'config':
        this.openSettings();
        break;
      case 'reload':
        this.reloadConfig();
        break;
      case 'files':
      case 'tree':
        this.toggleSidebar();
        break;
      case 'edit':
        this.onEditCommand(trimmed.slice(word.length).trim());
        break;
      case 'window':
      case 'new':
        this.newWindow();
        break;
      case 'bg':
      case 'background':
        this.showBackground();
        break;
      default:
        break;
    }
  }

  onEditCommand(rest: string): void {
    const arg = rest.trim();
    if (arg === '') {
      this.toggleEditor();
      return;
    }
    // A pane that reported an empty folder has none to resolve against.
    const cwd = this.focusedPane()?.cwd || null;
    void this.editor.openFile(resolvePath(cwd, arg));
  }

  toggleSidebar(): void {
    if (!this.fileTree.isOpen) {
      this.fileTree.open(this.layout.focused, this.focusedPane()?.cwd ?? null);
      this.refitAll();
    } else if (this.fileTree.isFocused) {
      this.fileTree.close();
      this.focusedPane()?.focus();
      this.refitAll();
    } else {
      this.fileTree.focus();
    }
  }

  toggleEditor(): void {
    if (this.editor.isOpen) {
      if (this.editor.isFocused) {
        this.editor.close();
        this.focusedPane()?.focus();
      } else {
        this.editor.focus();
      }
      return;
    }
    this.editor.open();
    if (this.editor.hasFiles) return;
    if (this.fileTree.isOpen) this.fileTree.focus();
    else this.toggleSidebar();
  }

  reloadConfig(): void {
    this.keymap.setConfig(this.keymapConfig());
    this.render();
  }

  openSettings(): void {
    this.settingsWindow.open();
  }

  onSettingsChanged(settings: Settings): void {
    this.settings = settings;
    saveSettings(settings);
    applyThemeVars(settings.display);
    this.fontSize = settings.display.fontSize;
    this.editor.setFontSize(this.fontSize);
    for (const pane of this.panes.values()) pane.applyDisplay(settings.display.fontFamily, settings.display.fontSize);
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
    this.editor.setFontSize(size);
    for (const pane of this.panes.values()) pane.setFontSize(size);
  }

  newWindow(): void {
    openMainWindow(this.focusedPane()?.cwd ?? null, this.host).catch(ignore);
  }

  async openFileDialog(): Promise<void> {
    let path: string | null;
    try {
      path = await bindings.pickFile();
    } catch {
      return;
    }
    if (path) this.insertQuotedPath(path, '');
  }
}
