// Inert stand-ins for the pieces a window is built from whose own modules do not
// exist yet: the file sidebar, the settings overlay and the remote-control
// bridge. Each offers exactly the members the controllers use and stays closed:
// no sidebar ever opens, remote control reads as off and nothing is published.
// The real modules replace these one by one.

import type {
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

export const standInPieces: Omit<PieceFactories, 'backgroundPanel' | 'editor'> = {
  fileTree: () => new StandInFileTree(),
  remoteBridge: () => new StandInRemoteBridge(),
  settingsWindow: () => new StandInSettingsWindow(),
};
