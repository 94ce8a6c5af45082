// Answering the program's native yes/no questions with real X key events.
import { App, waitFor, xdotool } from './harness';

/** The one dialog the program has open. */
export async function dialog(app: App): Promise<string> {
  return waitFor('a dialog', () => {
    const d = app.xDialogs();
    return d.length === 1 ? d[0] : undefined;
  });
}

// Presses keys in a dialog that is open; false when it has gone. The keys reach
// the dialog's own window, so none can land in a terminal after it closes.
export function pressInDialog(app: App, d: string, keys: string): boolean {
  if (!app.xDialogs().includes(d)) return false;
  xdotool('windowfocus', '--sync', d);
  xdotool('key', '--clearmodifiers', keys);
  return true;
}

/** Waits for the question, presses the keys in it and waits for it to go. */
export async function answer(app: App, keys: string): Promise<void> {
  pressInDialog(app, await dialog(app), keys);
  await waitFor('the dialog to go', () => (app.xDialogs().length === 0 ? true : undefined));
}
