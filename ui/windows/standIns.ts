// Inert stand-ins for the pieces a window is built from whose own modules do not
// exist yet: the file sidebar, the editor panel, the settings overlay, the
// remote-control bridge, the list of backgrounded panes, and the controller of a
// window that hosts one detached pane. Each offers exactly the members the
// controllers use and stays closed: no sidebar or editor ever opens, nothing is
// unsaved, remote control reads as off and nothing is published. The real
// modules replace these one by one.

import type { AppConfig, Settings } from '../core/settings';
import type { TerminalPane } from '../core/terminal';
import type { PublishedPane } from '../core/types';
import type {
  BackgroundPanelDeps,
  BackgroundPanelPiece,
  EditorPiece,
  FileTreePiece,
  PieceFactories,
  RemoteBridgePiece,
  SettingsWindowPiece,
} from './pieces';

function hiddenElement<K extends keyof HTMLElementTagNameMap>(tag: K, className: string): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  el.className = className;
  el.style.display = 'none';
  return el;
}

export class StandInFileTree implements FileTreePiece {
  readonly el = hiddenElement('aside', 'sidebar');
  readonly isOpen = false;
  readonly isFocused = false;
  open(): void {}
  close(): void {}
  focus(): void {}
  follow(): void {}
  forget(): void {}
  handleKey(): boolean {
    return false;
  }
}

export class StandInEditor implements EditorPiece {
  readonly el = hiddenElement('section', 'editor');
  readonly isOpen = false;
  readonly isFocused = false;
  readonly hasFiles = false;
  readonly unsavedCount = 0;
  open(): void {}
  close(): void {}
  focus(): void {}
  selectAll(): void {}
  setFontSize(px: number): void {
    this.el.style.setProperty('--editor-font-size', `${px}px`);
  }
  async openFile(): Promise<void> {}
}

export class StandInSettingsWindow implements SettingsWindowPiece {
  readonly isOpen = false;
  open(): void {}
  close(): void {}
}

export class StandInRemoteBridge implements RemoteBridgePiece {
  readonly indicator = hiddenElement('button', 'remote-indicator');
  readonly isPromptOpen = false;
  readonly isEnabled = false;
  async start(): Promise<void> {}
  publish(): void {}
  handleKey(): boolean {
    return false;
  }
}

export class StandInBackgroundPanel implements BackgroundPanelPiece {
  readonly indicator = hiddenElement('button', 'bg-indicator');
  readonly isOpen = false;

  constructor(private readonly deps: BackgroundPanelDeps) {
    this.indicator.title = 'Backgrounded panes';
  }

  update(): void {
    // Nothing is drawn; the list is still read, as the real panel does.
    this.deps.list();
  }
  open(): void {}
  close(): void {}
  handleKey(): boolean {
    return false;
  }
}

export const standInPieces: PieceFactories = {
  fileTree: () => new StandInFileTree(),
  editor: () => new StandInEditor(),
  backgroundPanel: (deps) => new StandInBackgroundPanel(deps),
  remoteBridge: () => new StandInRemoteBridge(),
  settingsWindow: () => new StandInSettingsWindow(),
};

/** A pane as the window publishes it to remote control. */
export function paneSummary(id: string, pane: TerminalPane, backgrounded: boolean): PublishedPane {
  return {
    id,
    title: pane.title,
    cwd: pane.cwd,
    cols: pane.term.cols,
    rows: pane.term.rows,
    preview: pane.previewLine(),
    backgrounded,
  };
}

/** The visible panes in `order`, then the backgrounded ones not also visible. */
export function buildRoster(
  order: readonly string[],
  panes: ReadonlyMap<string, TerminalPane>,
  backgrounded: ReadonlyMap<string, TerminalPane>,
): PublishedPane[] {
  const roster: PublishedPane[] = [];
  for (const id of order) {
    const pane = panes.get(id);
    if (pane) roster.push(paneSummary(id, pane, false));
  }
  for (const [id, pane] of backgrounded) {
    if (!panes.has(id)) roster.push(paneSummary(id, pane, true));
  }
  return roster;
}

/** The window of one detached pane; it shows nothing until it is built. */
export class DetachedPaneWindow {
  constructor(
    readonly container: HTMLElement,
    readonly config: AppConfig,
    readonly settings: Settings,
    readonly paneId: string,
    readonly owner: string | null = null,
  ) {}

  async start(): Promise<void> {}
}
