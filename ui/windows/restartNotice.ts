// What a window says over a pane it shows again after its page was restarted
// (its web process ended, or the page was loaded anew) while the shells ran on.

export function restartNotice(backgrounded: number): string {
  const more =
    backgrounded === 0 ? '' : ` ${backgrounded === 1 ? '1 more pane is' : `${backgrounded} more panes are`} in the backgrounded list.`;
  return `The view was restarted; its shells kept running (earlier output is not shown).${more}`;
}
