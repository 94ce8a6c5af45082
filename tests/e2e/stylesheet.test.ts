import { afterAll, beforeAll, expect, test } from 'vitest';

import { App } from './harness';

let app: App;
beforeAll(async () => {
  app = await App.start();
});
afterAll(async () => {
  await app?.quit();
});

// The page's own stylesheet: the editor adds style elements of its own ahead of it.
const PAGE_SHEET = `const pageSheet = () => Array.from(document.styleSheets).find((s) => s.ownerNode && s.ownerNode.tagName === 'LINK');`;

test('the stylesheet: the terminal widget rules first, then the theme on the root and the page frame', async () => {
  const [firstSelector, appRulesAfter] = await app.exec<[string, boolean]>(`${PAGE_SHEET}
    const rules = Array.from(pageSheet().cssRules);
    const rootAt = rules.findIndex((r) => r.selectorText === ':root');
    const lastXterm = rules.map((r) => r.selectorText || '').findLastIndex((s) => s.startsWith('.xterm') && !s.includes('xterm-viewport'));
    return [rules[0].selectorText, rootAt > lastXterm];
  `);
  expect(firstSelector).toBe('.xterm');
  expect(appRulesAfter).toBe(true);

  // As the stylesheet declares them (the page's display settings overwrite some on the element).
  const theme = await app.exec<Record<string, string>>(`${PAGE_SHEET}
    const css = Array.from(pageSheet().cssRules).find((r) => r.selectorText === ':root').style;
    const names = ['--bg', '--fg', '--selection', '--cursor', '--divider', '--divider-active', '--focus-tint',
      '--scrollbar-size', '--ansi-0', '--ansi-15', '--divider-size', '--font-family'];
    return Object.fromEntries(names.map((n) => [n, css.getPropertyValue(n).trim()]));
  `);
  expect(theme).toEqual({
    '--bg': '#0c1212',
    '--fg': '#cfd8d4',
    '--selection': '#173a33',
    '--cursor': '#4ce675',
    '--divider': '#2a4640',
    '--divider-active': '#4a8473',
    '--focus-tint': 'rgba(76, 230, 117, .03)',
    '--scrollbar-size': '11px',
    '--ansi-0': '#2e3436',
    '--ansi-15': '#ffffff',
    '--divider-size': '2px',
    '--font-family': 'ui-monospace, "SF Mono", Menlo, Consolas, monospace',
  });

  const frame = await app.exec<string[]>(`
    const app = getComputedStyle(document.getElementById('app'));
    const body = getComputedStyle(document.body);
    return [app.display, app.width === innerWidth + 'px' ? 'full width' : app.width, body.backgroundColor, body.overflow, body.margin];
  `);
  expect(frame).toEqual(['flex', 'full width', 'rgb(12, 18, 18)', 'hidden', '0px']);
});
