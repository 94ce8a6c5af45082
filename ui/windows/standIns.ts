// Inert stand-ins for the pieces a window is built from whose own modules do not
// exist yet: the editor panel and the settings overlay. Each offers exactly the
// members the controllers use and stays closed: no editor ever opens and nothing
// is unsaved. The real modules replace these one by one.

import type {
  EditorPiece,
  PieceFactories,
  SettingsWindowPiece,
} from './pieces';

function hiddenElement<K extends keyof HTMLElementTagNameMap>(tag: K, className: string): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  el.className = className;
  el.style.display = 'none';
  return el;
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

export const standInPieces: Omit<PieceFactories, 'fileTree' | 'backgroundPanel' | 'remoteBridge'> = {
  editor: () => new StandInEditor(),
  settingsWindow: () => new StandInSettingsWindow(),
};
