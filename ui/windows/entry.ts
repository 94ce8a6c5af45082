// The page's entry: every window shows the same page, and its query string says
// which controller runs in it. "pane" names the pane a detached window hosts
// (with "owner", the main window it came from); otherwise the page is a main
// window, whose first pane starts in "cwd" when that key is present.

import { readyForKeys } from '../host/client';
import { applyThemeVars } from '../core/themeVars';
import { defaultConfig, loadSettings, type AppConfig, type Settings } from '../model/settings';
import { App } from './mainWindow';
import { DetachedPaneWindow } from './detachedWindow';
import type { FirstShell } from './firstShell';
import { detachedPaneOf, type PageStart } from './pageStart';

declare global {
  interface Window {
    /** The main-window controller, for the end-to-end tests; set only under WebDriver. */
    __qmApp?: App;
    /** A detached window's controller, likewise. */
    __qmDetached?: DetachedPaneWindow;
  }
}

interface Controller {
  start(): Promise<void>;
}

/** The controllers a page can run; tests give their own. */
export interface PageControllers {
  main(app: HTMLElement, config: AppConfig, settings: Settings, cwd: string | null, firstShell: FirstShell | null): Controller;
  detached(app: HTMLElement, config: AppConfig, settings: Settings, paneId: string, owner: string | null): Controller;
}

const pageControllers: PageControllers = {
  main: (app, config, settings, cwd, firstShell) => {
    const controller = new App(app, config, settings, cwd, firstShell ? { firstShell } : {});
    if (navigator.webdriver) window.__qmApp = controller;
    return controller;
  },
  detached: (app, config, settings, paneId, owner) => {
    const controller = new DetachedPaneWindow(app, config, settings, paneId, owner);
    if (navigator.webdriver) window.__qmDetached = controller;
    return controller;
  },
};

/** Starts the page's controller; `start` is what the page began before this code loaded. */
export async function startPage(controllers: PageControllers = pageControllers, start?: PageStart): Promise<void> {
  const app = document.getElementById('app');
  if (!app) throw new Error('missing #app container');
  const config = start?.config ?? defaultConfig();
  const settings = start?.settings ?? loadSettings();
  applyThemeVars(settings.display);
  document.documentElement.dataset.qmStarted = 'true';

  const query = new URLSearchParams(location.search);
  const pane = detachedPaneOf(query);
  const controller =
    pane !== null
      ? controllers.detached(app, config, settings, pane, query.get('owner'))
      : controllers.main(app, config, settings, query.get('cwd'), start?.firstShell ?? null);
  try {
    await controller.start();
  } finally {
    // The window's first pane is there and has the focus (or could not be
    // made): the keys typed so far go to it, or wherever they would now.
    readyForKeys();
  }
}
