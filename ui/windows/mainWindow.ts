// The controller of a main window: its split layout of terminal panes, every key
// pressed in the window, the pieces beside the terminals (file sidebar, editor,
// settings, remote-control bridge, backgrounded panes), the shells' own commands,
// and the end of everything the window owns when it closes.

import * as native from '../host/nativeCommands';
import type { KeymapTimers } from '../model/keymap';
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
} from '../model/layout';
import { setFocusFallback } from '../core/focusLayers';
import { resolvePath } from '../model/paths';
import { renderLayout } from '../core/renderer';
import { remoteConfigOf, type AppConfig, type Settings } from '../model/settings';
import { paneCreateOptions } from '../model/spawnOptions';
import { TerminalPane, type PaneConfig, type PaneDeps } from '../core/terminal';
import type { PublishedPane } from '../core/types';
import type {
  BackgroundEntry,
  BackgroundPanelPiece,
  EditorPiece,
  FileTreePiece,
  PaneSnapshot,
  PieceFactories,
  RemoteBridgePiece,
} from './pieces';
import { paneCommandGate } from './appCommands';
import { Editor } from '../sidebar/editor';
import { FileTree } from '../sidebar/fileTree';
import { buildRoster, RemoteBridge } from '../remote/remoteBridge';
import { BackgroundPanel } from './backgroundPanel';
import { BackgroundedPanes } from './backgroundedPanes';
import { DetachFlow } from './detachFlow';
import { restartNotice } from './restartNotice';
import type { FirstShell } from './firstShell';
import { WindowChrome } from './windowChrome';
import { closeCurrentWindow, openMainWindow, pageWindowHost, type CloseRequest, type WindowHost } from './windowHost';

/** What a main window is built with besides its page; tests give fakes. */
export interface AppDeps {
  window?: WindowHost;
  pieces?: Partial<PieceFactories>;
  pane?: PaneDeps;
  keymapTimers?: Partial<KeymapTimers>;
  /** A clock that never goes back, in milliseconds. */
  now?: () => number;
  /** The window's first shell, started before the window was built; spawned by the window otherwise. */
  firstShell?: FirstShell;
}

const ignore = (): void => undefined;

function unsavedQuestion(n: number): string {
  return `${n === 1 ? '1 file has' : `${n} files have`} unsaved changes. Close anyway?`;
}


export class App extends WindowChrome {
  layout: Layout = emptyLayout();
  readonly panes = new Map<string, TerminalPane>();
  readonly fileTree: FileTreePiece;
  readonly editor: EditorPiece;
  readonly backgroundPanel: BackgroundPanelPiece;
  readonly remote: RemoteBridgePiece;
  nextSeq = 0;
  readonly windowLabel: string;
  readonly container: HTMLDivElement;
  closing = false;
  readonly initialCwd: string | null;

  private readonly shelf: BackgroundedPanes;
  private readonly detaching: DetachFlow;
  private readonly host: WindowHost;
  private readonly paneDeps: PaneDeps;
  private readonly now: () => number;
  private readonly firstShell: FirstShell | null;
  // Set while the close question is open, so a second close request asks nothing.
  private closeAsked = false;

  constructor(app: HTMLElement, config: AppConfig, settings: Settings, cwd?: string | null, deps: AppDeps = {}) {
    const pieces: Omit<PieceFactories, 'settingsWindow'> & Partial<PieceFactories> = {
      fileTree: (treeDeps) => new FileTree(treeDeps),
      editor: (editorDeps) => new Editor(editorDeps),
      backgroundPanel: (panelDeps) => new BackgroundPanel(panelDeps),
      remoteBridge: (bridgeDeps) => new RemoteBridge(bridgeDeps),
      ...deps.pieces,
    };
    super({ config, settings, keymapTimers: deps.keymapTimers, settingsWindow: pieces.settingsWindow });
    this.host = deps.window ?? pageWindowHost;
    this.paneDeps = deps.pane ?? {};
    this.now = deps.now ?? (() => performance.now());
    this.firstShell = deps.firstShell ?? null;
    this.windowLabel = this.host.label();

    this.initialCwd = cwd ?? null;
    this.shelf = new BackgroundedPanes(this);
    this.detaching = new DetachFlow(this, this.host, this.paneDeps);
    this.container = document.createElement('div');
    this.container.className = 'layout-root';
    this.fileTree = pieces.fileTree({
      onInsertPath: (path) => this.typePath(path),
      onChangeDir: (path) => void this.changeDir(path),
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
    });
    this.remote = pieces.remoteBridge({
      windowLabel: this.windowLabel,
      panes: () => this.remotePanes(),
      focusedPaneId: () => this.layout.focused,
      snapshot: (id) => this.remoteSnapshot(id),
      createPane: (dir) => this.splitInto('right', dir),
      closePane: (id) => this.closePaneRemotely(id),
      pane: (id) => this.panes.get(id) ?? this.shelf.pane(id) ?? null,
      onIndicatorClick: () => this.openSettings('remote'),
    });
    // An overlay that closes with nothing left to give the focus back to (its
    // pane has gone meanwhile) gives it to the focused pane.
    setFocusFallback(() => this.focusedPane()?.focus());
    app.append(this.fileTree.el, this.container, this.editor.el, this.backgroundPanel.indicator, this.remote.indicator);
  }

  // What the main window adds to its chrome.

  protected override visiblePanes(): Iterable<TerminalPane> {
    return this.panes.values();
  }

  /** A doubled prefix in the editor selects all its text instead of reaching the pane. */
  protected override takeDoubledPrefix(): boolean {
    if (!this.editor.isFocused) return false;
    this.editor.selectAll();
    return true;
  }

  protected override onFontSize(px: number): void {
    this.editor.setFontSize(px);
  }

  // The main window's own key layers, after the overlays and before the key map:
  // the backgrounded list takes every key while open; a focused sidebar takes its
  // own keys, except the one after the prefix.
  protected override routeKey(e: KeyboardEvent, inPrefix: boolean): boolean {
    if (this.backgroundPanel.isOpen) {
      this.backgroundPanel.handleKey(e);
      return true;
    }
    return !inPrefix && this.fileTree.isFocused && this.fileTree.handleKey(e);
  }

  /** Installs the window's listeners, starts the remote bridge and shows the first pane. */
  async start(): Promise<void> {
    document.addEventListener('keydown', this.onKeyDown, true);
    window.addEventListener('resize', () => this.refitAll());
    (this.firstShell ?? native).onPtyExit((id) => this.onPaneExited(id)).catch(ignore);
    native
      .onReattachPane((id, owner) => {
        if (owner === null || owner === '' || owner === this.windowLabel) this.onReattach(id);
      })
      .catch(ignore);
    this.host.onCloseRequested((request) => this.onCloseRequested(request)).catch(ignore);
    this.remote
      .start()
      .then(() => this.enableRemoteAtStartup())
      .catch(ignore);

    // Asked after the first shell was started, so a fresh window waits for
    // nothing; after a restart, that shell is the one too many and ends.
    const orphans = await native.orphanedPanes().catch((): string[] => []);
    if (orphans.length > 0 && (await this.takeBackOrphans(orphans))) {
      this.firstShell?.take(() => Promise.resolve());
      this.firstShell?.paneId.then((id) => native.closePty(id)).catch(ignore);
      return;
    }
    const pane = this.firstShell
      ? await TerminalPane.adopt(this.effectiveConfig(), this.firstShell, this.initialCwd ?? undefined, this.paneDeps)
      : await this.spawnPane(this.initialCwd);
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

  /**
   * The window's earlier page went away (a crash, a reload) while its shells ran
   * on: the first of them comes back as the window's pane, the others into the
   * backgrounded list, with a notice. Their earlier screens are gone; what they
   * print from now on shows. False when none could be taken back.
   */
  private async takeBackOrphans(ids: string[]): Promise<boolean> {
    const panes: TerminalPane[] = [];
    for (const id of ids) {
      try {
        panes.push(await TerminalPane.attach(this.effectiveConfig(), id, '', this.paneDeps));
      } catch {
        // Ended meanwhile.
      }
    }
    const [shown, ...rest] = panes;
    if (!shown) return false;
    if (this.closing) {
      for (const pane of panes) pane.dispose().catch(ignore);
      return true;
    }
    this.adoptPane(shown);
    for (const pane of rest) {
      this.fitZoom(pane);
      this.wirePane(pane, pane.id);
      this.shelf.keep(pane);
    }
    const id = shown.id ?? this.placeholderId();
    this.commit(this.layout.root !== null ? splitFocused(this.layout, 'right', id) : singleLayout(id));
    shown.showNotice(restartNotice(rest.length));
    return true;
  }

  /** The next number of the window's counter, for placeholder pane ids and detached-window labels. */
  takeSeq(): number {
    return this.nextSeq++;
  }

  private placeholderId(): string {
    return `pane-local-${this.takeSeq()}`;
  }

  // Panes.

  focusedPane(): TerminalPane | null {
    return this.layout.focused === null ? null : (this.panes.get(this.layout.focused) ?? null);
  }

  // Spawns a pane's shell and widget; the pane is not the window's yet.
  private async spawnPane(cwd: string | null | undefined): Promise<TerminalPane> {
    const config: PaneConfig = this.effectiveConfig();
    return TerminalPane.create(config, paneCreateOptions(this.settings, cwd), this.paneDeps);
  }

  /**
   * Makes a pane the window's: the window's font zoom and handlers. Callers place
   * it in the layout at once, before anything else can run.
   */
  adoptPane(pane: TerminalPane): TerminalPane {
    this.fitZoom(pane);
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
  async splitInto(direction: Direction, cwd?: string | null): Promise<string | null> {
    const dir = cwd ?? this.focusedPane()?.cwd ?? null;
    let pane: TerminalPane;
    try {
      pane = await this.spawnPane(dir);
    } catch {
      return null;
    }
    if (this.closing || pane.id === null) {
      pane.dispose().catch(ignore);
      return null;
    }
    this.adoptPane(pane);
    this.commit(this.layout.root !== null ? splitFocused(this.layout, direction, pane.id) : singleLayout(pane.id));
    return pane.id;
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

  /**
   * A phone's close. Never the window's last pane, visible or backgrounded:
   * that would close the window, and with the last window the program, without
   * the question the desktop asks. The core refuses it too; this holds when
   * the phone's roster was a moment old.
   */
  closePaneRemotely(id: string): void {
    if (this.remotePanes().length <= 1) return;
    this.closePaneConfirmed(id);
  }

  closePaneConfirmed(id: string): void {
    if (this.shelf.has(id)) {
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
    if (layout.root === null) this.layoutEmptied();
  }

  /**
   * No visible pane is left: the newest backgrounded one comes back, or else the
   * window closes, asking about unsaved files first.
   */
  layoutEmptied(): void {
    if (!this.shelf.restoreNewest()) this.host.closeCurrent().catch(ignore);
  }

  onPaneExited(id: string): void {
    if (this.shelf.has(id)) this.killBackgrounded(id);
    else if (this.panes.has(id)) this.removePane(id);
    else this.detaching.onExitElsewhere(id);
  }

  // Remote control.

  remotePanes(): PublishedPane[] {
    return buildRoster(leafOrder(this.layout.root), this.panes, this.shelf.hidden());
  }

  remoteSnapshot(id: string): PaneSnapshot | null {
    const pane = this.panes.get(id) ?? this.shelf.pane(id);
    if (!pane) return null;
    return { serialized: pane.serialize(), cols: pane.term.cols, rows: pane.term.rows };
  }

  private enableRemoteAtStartup(): void {
    if (this.windowLabel !== 'main' || !this.settings.remote.enableAtStartup || this.remote.isEnabled) return;
    native.remoteEnable(remoteConfigOf(this.settings.remote)).catch(ignore);
  }

  // Backgrounded panes (backgroundedPanes.ts).

  get backgrounded(): BackgroundedPanes['entries'] {
    return this.shelf.entries;
  }
  backgroundPane(): void {
    this.shelf.backgroundFocused();
  }
  showBackground(): void {
    this.backgroundPanel.open();
  }
  backgroundEntries(): BackgroundEntry[] {
    return this.shelf.list();
  }
  restoreBackgrounded(id: string): void {
    this.shelf.restore(id);
  }
  killBackgrounded(id: string): void {
    this.shelf.kill(id);
  }
  killAllBackgrounded(): Promise<void> {
    return this.shelf.killAll();
  }

  // Detached panes (detachFlow.ts).

  get detachedWindows(): DetachFlow['windows'] {
    return this.detaching.windows;
  }
  detach(): void {
    void this.detaching.detachFocused();
  }
  /** True while the pane is on its way to a window of its own. */
  isLeaving(paneId: string): boolean {
    return this.detaching.isLeaving(paneId);
  }
  openDetachedWindow(paneId: string): Promise<void> {
    return this.detaching.openWindow(paneId);
  }
  onReattach(paneId: string): void {
    void this.detaching.takeBack(paneId);
  }
  closeDetachedWindows(): void {
    this.detaching.closeAll();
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

  // The shell's own commands (OSC 5170; the words are in appCommands.ts).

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

  override reloadConfig(): void {
    super.reloadConfig();
    this.render();
  }

  newWindow(): void {
    openMainWindow(this.focusedPane()?.cwd ?? null, this.host).catch(ignore);
  }
}
