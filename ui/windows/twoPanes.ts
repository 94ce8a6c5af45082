// The page's first window content until the main-window controller exists: two
// terminal panes side by side, drawn by the layout renderer. A click focuses a
// pane, the divider can be dragged, and the panes refit when the window is
// resized.

import { type Layout, leafNode, setRatio, singleLayout } from '../core/layout';
import { renderLayout } from '../core/renderer';
import { applyThemeVars, defaultConfig, loadSettings } from '../core/settings';
import { TerminalPane, type PaneDeps } from '../core/terminal';

declare global {
  interface Window {
    /** The panes, for the end-to-end tests; set only under WebDriver. */
    __qmPanes?: Map<string, TerminalPane>;
  }
}

export async function startTwoPanes(app: HTMLElement, deps: PaneDeps = {}): Promise<void> {
  const settings = loadSettings();
  applyThemeVars(settings.display);
  const config = { ...defaultConfig(), fontFamily: settings.display.fontFamily, fontSize: settings.display.fontSize };
  const options = { aliases: settings.aliases, promptInfo: settings.promptInfo, banner: settings.banner };

  const container = document.createElement('div');
  container.className = 'layout-root';
  app.append(container);

  const made = await Promise.allSettled([TerminalPane.create(config, options, deps), TerminalPane.create(config, options, deps)]);
  const panes = new Map<string, TerminalPane>();
  for (const result of made) {
    if (result.status === 'fulfilled' && result.value.id !== null) panes.set(result.value.id, result.value);
  }
  if (panes.size === 0) {
    const failure = made.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    const status = document.createElement('p');
    status.className = 'layout-status';
    status.textContent = `No terminal could be started: ${failure ? String(failure.reason) : 'no pane id'}`;
    container.append(status);
    return;
  }

  const ids = [...panes.keys()];
  let layout: Layout =
    ids.length === 2
      ? { root: { kind: 'split', orientation: 'row', ratio: 0.5, first: leafNode(ids[0]), second: leafNode(ids[1]) }, focused: ids[0], zoomed: null }
      : singleLayout(ids[0]);
  const draw = (): void =>
    renderLayout(layout, {
      container,
      panes,
      onRatioChange: (path, ratio) => {
        layout = setRatio(layout, path, ratio);
        draw();
      },
    });
  for (const [id, pane] of panes) {
    pane.onFocus = () => {
      if (layout.focused === id) return;
      layout = { ...layout, focused: id };
      draw();
    };
  }
  window.addEventListener('resize', draw);
  draw();
  panes.get(ids[0])!.focus();
  if (navigator.webdriver) window.__qmPanes = panes;
}
