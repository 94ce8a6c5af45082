// What the window controllers use of the pieces they are built from: the file
// sidebar and the editor panel, the settings overlay, the remote-control bridge,
// and the list of backgrounded panes. Each piece is built with one record of
// callbacks and owns its element; the controllers see only these members.

import type { ActionInfo } from '../model/actions';
import type { Chord } from '../model/chords';
import type { Bindings } from '../model/keymap';
import type { Settings } from '../model/settings';
import type { TerminalPane } from '../core/terminal';
import type { PublishedPane } from '../core/types';

// The file sidebar.

export interface FileTreeDeps {
  /** A file chosen for typing into the terminal, in POSIX form. */
  onInsertPath(path: string): void;
  /** A folder to change into, in POSIX form. */
  onChangeDir(path: string): void;
  /** A file to open in the editor, as listed. */
  onOpenFile(path: string): void;
  onLeave(): void;
  onResize(): void;
}

export interface FileTreePiece {
  readonly el: HTMLElement;
  readonly isOpen: boolean;
  readonly isFocused: boolean;
  /** Shows the view of that pane (null: the window's own) rooted at cwd, and focuses it. */
  open(key: string | null, cwd: string | null): void;
  close(): void;
  focus(): void;
  follow(key: string | null, cwd: string | null): void;
  forget(key: string): void;
  /** True when the sidebar took the key. */
  handleKey(event: KeyboardEvent): boolean;
}

// The editor panel.

export interface EditorDeps {
  onLeave(): void;
  onResize(): void;
}

export interface EditorPiece {
  readonly el: HTMLElement;
  readonly isOpen: boolean;
  readonly isFocused: boolean;
  readonly hasFiles: boolean;
  readonly unsavedCount: number;
  open(): void;
  close(): void;
  focus(): void;
  selectAll(): void;
  setFontSize(px: number): void;
  /** Never fails: a file that cannot be read is reported in the panel. */
  openFile(path: string): Promise<void>;
}

// The settings overlay.

export type SettingsSection = 'keybindings' | 'aliases' | 'display' | 'info' | 'banner' | 'remote';

export interface SettingsKeymapView {
  prefix: Chord;
  prefixBindings: Bindings;
  globalBindings: Bindings;
}

export interface SettingsWindowDeps {
  getSettings(): Settings;
  /** Called with the edited settings after every single edit. */
  onChange(settings: Settings): void;
  keymap: SettingsKeymapView;
  actionInfo: Readonly<Record<string, ActionInfo>>;
}

export interface SettingsWindowPiece {
  readonly isOpen: boolean;
  open(section?: SettingsSection): void;
  close(): void;
}

// The remote-control bridge of one window.

/** A pane's screen as a remote client receives it. */
export interface PaneSnapshot {
  serialized: string;
  cols: number;
  rows: number;
}

export interface RemoteBridgeDeps {
  windowLabel: string;
  panes(): PublishedPane[];
  focusedPaneId(): string | null;
  snapshot(paneId: string): PaneSnapshot | null;
  /** Main windows only. Resolves to the new pane's id, or null when none was made. */
  createPane?: (cwd: string | null) => Promise<string | null>;
  closePane(paneId: string): void;
  /** The window's pane of that id, shown or backgrounded, to follow a phone's grid and give it up. */
  pane?(paneId: string): Pick<TerminalPane, 'followShellSize' | 'refit'> | null;
  /** False only for windows a remote must never pick; absent counts as eligible. */
  eligibleAsTarget?: boolean;
  onIndicatorClick(): void;
  /** The prompt went away; the focus is back where it was before it opened. */
  onPromptClosed?(): void;
}

export interface RemoteBridgePiece {
  readonly indicator: HTMLElement;
  readonly isPromptOpen: boolean;
  readonly isEnabled: boolean;
  /** Always completes. */
  start(): Promise<void>;
  publish(): void;
  /** True when the pairing prompt took the key. */
  handleKey(event: KeyboardEvent): boolean;
}

// The list of backgrounded panes.

export interface BackgroundEntry {
  id: string;
  title: string;
  preview: string;
  /** Milliseconds since 1970 when the pane was backgrounded. */
  since: number;
}

export interface BackgroundPanelDeps {
  list(): BackgroundEntry[];
  restore(paneId: string): void;
  kill(paneId: string): void;
  /** The list closed; the focus is back where it was before it opened. */
  onClose?(): void;
}

export interface BackgroundPanelPiece {
  readonly indicator: HTMLElement;
  readonly isOpen: boolean;
  update(): void;
  open(): void;
  close(): void;
  /** True while the list is open: it takes every key. */
  handleKey(event: KeyboardEvent): boolean;
}

/** How a window builds its pieces; tests give their own. */
export interface PieceFactories {
  fileTree(deps: FileTreeDeps): FileTreePiece;
  editor(deps: EditorDeps): EditorPiece;
  backgroundPanel(deps: BackgroundPanelDeps): BackgroundPanelPiece;
  remoteBridge(deps: RemoteBridgeDeps): RemoteBridgePiece;
  settingsWindow(deps: SettingsWindowDeps): SettingsWindowPiece;
}
