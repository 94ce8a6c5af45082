// A pane's part in the X desktop's primary selection, as Linux users' hands
// expect of a terminal: text selected in the pane becomes the primary selection,
// and a middle click pastes the primary selection (Ctrl+V stays the clipboard).
// The web view can do neither itself: the widget's selection is drawn, not page
// text, and the view's own middle-click paste hands the page the clipboard.
import type { Terminal } from '@xterm/xterm';

import { readPrimarySelection, writePrimarySelection } from '../host/selection';

export interface PrimarySelection {
  read(): Promise<string | null>;
  write(text: string): Promise<void>;
}

const desktop: PrimarySelection = { read: readPrimarySelection, write: writePrimarySelection };
const MIDDLE_BUTTON = 1;
const ignore = (): void => undefined;

type SelectionTerm = Pick<Terminal, 'onSelectionChange' | 'hasSelection' | 'getSelection' | 'paste' | 'modes'>;

export function followPrimarySelection(el: HTMLElement, term: SelectionTerm, selection: PrimarySelection = desktop): void {
  term.onSelectionChange(() => {
    if (term.hasSelection()) selection.write(term.getSelection()).catch(ignore);
  });
  // A program that reads the mouse gets the middle button as it gets the others.
  const ours = (e: MouseEvent): boolean => e.button === MIDDLE_BUTTON && term.modes.mouseTrackingMode === 'none';
  let pasting = false;
  const capture = true;
  el.addEventListener(
    'mousedown',
    (e) => {
      if (ours(e)) e.preventDefault();
    },
    capture,
  );
  el.addEventListener(
    'mouseup',
    (e) => {
      if (!ours(e)) return;
      e.preventDefault();
      e.stopPropagation();
      // The view's own paste of the clipboard, should it follow this release.
      pasting = true;
      setTimeout(() => (pasting = false), 0);
      selection
        .read()
        .then((text) => {
          if (text) term.paste(text);
        })
        .catch(ignore);
    },
    capture,
  );
  el.addEventListener(
    'auxclick',
    (e) => {
      if (ours(e)) e.stopPropagation();
    },
    capture,
  );
  el.addEventListener(
    'paste',
    (e) => {
      if (!pasting) return;
      e.preventDefault();
      e.stopPropagation();
    },
    capture,
  );
}
