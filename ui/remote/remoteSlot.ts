// The Remote section's place in the settings window: what the window gives the
// section and calls on it. The section itself (status, pairing, devices, sessions)
// is built in its own module, which implements these and knows nothing else of
// the window.

import type { RemoteSettings } from '../model/settings';

export interface RemoteSectionDeps {
  /** The working copy's remote options; the section changes them in place. */
  settings(): RemoteSettings;
  /** The working copy changed: the settings window saves and applies it. */
  onChange(): void;
}

export interface RemoteSectionPiece {
  readonly el: HTMLElement;
  /** The section became the visible one. */
  show(): void;
  /** Another section became visible, or the window closed. */
  hide(): void;
}

export type RemoteSectionFactory = (deps: RemoteSectionDeps) => RemoteSectionPiece;
