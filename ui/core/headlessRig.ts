// Test support: terminal panes on the headless xterm.js terminal, for unit tests
// that cannot run the browser widget. `fit` sizes the terminal to `size`.
import { SerializeAddon } from '@xterm/addon-serialize';
import { Terminal as Headless } from '@xterm/headless';
import type { Terminal } from '@xterm/xterm';

import type { PaneConfig, PaneDeps, TerminalParts } from './terminal';

export interface HeadlessRig {
  deps: PaneDeps;
  /** The terminal made last. */
  term: () => Headless;
  size: { cols: number; rows: number };
  /** The key filter the pane made last installed. */
  keyHandler: () => (event: KeyboardEvent) => boolean;
  /** The row ranges the panes asked their widgets to redraw, first and last row. */
  repaints: [number, number][];
  /** Selects text in the terminal made last, as the user's mouse would; '' clears it. */
  select: (text: string) => void;
  /** What panes pasted into their terminals (the headless one has no paste of its own). */
  pasted: string[];
}

export function headlessRig(): HeadlessRig {
  let term: Headless | undefined;
  let keyHandler: ((event: KeyboardEvent) => boolean) | undefined;
  const size = { cols: 80, rows: 24 };
  const repaints: [number, number][] = [];
  const pasted: string[] = [];
  let selected = '';
  let selectionListeners: (() => void)[] = [];
  const createTerminal = (_el: HTMLElement, c: PaneConfig): TerminalParts => {
    const t = new Headless({ allowProposedApi: true, scrollback: 10_000, fontFamily: c.fontFamily, fontSize: c.fontSize } as never);
    const serialize = new SerializeAddon();
    t.loadAddon(serialize as never);
    Object.assign(t, {
      attachCustomKeyEventHandler: (h: (event: KeyboardEvent) => boolean) => (keyHandler = h),
      focus: () => undefined,
      refresh: (start: number, end: number) => repaints.push([start, end]),
      onSelectionChange: (listener: () => void) => {
        selectionListeners.push(listener);
        return { dispose: () => (selectionListeners = selectionListeners.filter((l) => l !== listener)) };
      },
      hasSelection: () => selected !== '',
      getSelection: () => selected,
      paste: (text: string) => pasted.push(text),
    });
    selected = '';
    selectionListeners = [];
    term = t;
    return { term: t as unknown as Terminal, fit: { fit: () => t.resize(size.cols, size.rows) }, serialize };
  };
  const select = (text: string): void => {
    selected = text;
    for (const l of selectionListeners) l();
  };
  return { deps: { createTerminal }, term: () => term!, size, keyHandler: () => keyHandler!, repaints, select, pasted };
}

/** Resolves once the terminal has processed everything written so far. */
export function flush(term: Headless | Terminal): Promise<void> {
  return new Promise((r) => term.write('', r));
}

/** The buffer's lines, trailing blanks cut, without the empty lines at the end. */
export function screenText(term: Headless | Terminal): string[] {
  const b = term.buffer.active;
  const lines: string[] = [];
  for (let i = 0; i < b.length; i++) lines.push(b.getLine(i)!.translateToString(true));
  while (lines.length && lines.at(-1) === '') lines.pop();
  return lines;
}
