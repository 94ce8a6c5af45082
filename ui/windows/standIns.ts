// Inert stand-ins for the pieces a window is built from whose own modules do not
// exist yet: the settings overlay. It offers exactly the members the controllers
// use and stays closed. The real module replaces it.

import type { PieceFactories, SettingsWindowPiece } from './pieces';

export class StandInSettingsWindow implements SettingsWindowPiece {
  readonly isOpen = false;
  open(): void {}
  close(): void {}
}

export const standInPieces: Omit<PieceFactories, 'fileTree' | 'backgroundPanel' | 'remoteBridge' | 'editor'> = {
  settingsWindow: () => new StandInSettingsWindow(),
};
