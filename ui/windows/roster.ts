// The panes a window publishes to remote control, in the order remote clients list them.

import type { TerminalPane } from '../core/terminal';
import type { PublishedPane } from '../core/types';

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
