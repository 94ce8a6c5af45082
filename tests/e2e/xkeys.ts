// Real X key events into one of the program's windows, as if typed on its
// keyboard; WebDriver only reads the page.
import type { App } from './harness';
import { xdotool } from './harness';

function focusWindow(app: App, label: string): void {
  const win = app.xWindowOf(label);
  if (!win) throw new Error(`no X window for ${label}`);
  xdotool('windowfocus', '--sync', win);
}

/** Presses keys (xdotool names: "Tab", "shift+Tab", "Return") one after another. */
export function xKeys(app: App, label: string, ...keys: string[]): void {
  focusWindow(app, label);
  xdotool('key', '--clearmodifiers', '--delay', '30', ...keys);
}

/** Types the text character by character. */
export function xType(app: App, label: string, text: string): void {
  focusWindow(app, label);
  xdotool('type', '--delay', '30', text);
}
