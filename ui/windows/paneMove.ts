// A pane's screen on its way to another window. The window that gives the pane
// up leaves its screen in the core's hand-off store and asks the core to hold
// the pane's output for the window that takes it over, which gets the held
// output first when it attaches. The screen is taken again once the widget has
// drawn everything sent to it before the hold, so what the shell printed while
// the pane moved is neither lost nor shown twice.

import * as native from '../host/nativeCommands';
import type { TerminalPane } from '../core/terminal';

/** The commands a move uses. */
export type MoveCommands = Pick<typeof native, 'stashHandoffHolding' | 'stashHandoff'>;

/** Stashes the pane's screen and holds its output for the next window; fails as the stash does. */
export async function stashForMove(pane: TerminalPane, paneId: string, commands: MoveCommands = native): Promise<void> {
  // The screen as it is now, before anything waits: enough when nothing more comes.
  const drawnBefore = pane.drawnBytes;
  const sent = await commands.stashHandoffHolding(paneId, pane.handoffText());
  if (typeof sent !== 'number') return;
  await pane.drawn(sent);
  if (pane.drawnBytes !== drawnBefore && !pane.disposed) await commands.stashHandoff(paneId, pane.handoffText());
}

/** The move did not happen: the widget gets the pane's output again, what was held first. */
export function cancelMove(pane: TerminalPane): void {
  pane.resumeOutput();
}
