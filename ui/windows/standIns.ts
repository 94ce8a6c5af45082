// Inert stand-ins for the pieces a window is built from whose own modules do not
// exist yet: the editor panel. It offers exactly the members the controllers use and
// stays closed: no editor ever opens and nothing is unsaved. The real module
// replaces it.

import type { EditorPiece, PieceFactories } from './pieces';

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

export const standInPieces: Omit<PieceFactories, 'fileTree' | 'backgroundPanel' | 'remoteBridge' | 'settingsWindow'> = {
  editor: () => new StandInEditor(),
};
