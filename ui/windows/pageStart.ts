// What a page reads and starts before its window's code has loaded: the built-in
// configuration, the stored settings, and for a main window its first shell.

import { defaultConfig, loadSettings, type AppConfig, type Settings } from '../model/settings';
import { FirstShell } from './firstShell';

export interface PageStart {
  config: AppConfig;
  settings: Settings;
  /** Started for a main window only. */
  firstShell: FirstShell | null;
}

/** The pane a detached window's query names, or null for a main window. */
export function detachedPaneOf(query: URLSearchParams): string | null {
  const pane = query.get('pane');
  return pane !== null && pane !== '' ? pane : null;
}

export function beginPage(): PageStart {
  const config = defaultConfig();
  const settings = loadSettings();
  const app = document.getElementById('app');
  const query = new URLSearchParams(location.search);
  const main = app !== null && detachedPaneOf(query) === null;
  return { config, settings, firstShell: main ? new FirstShell(app, config, settings, query.get('cwd')) : null };
}
