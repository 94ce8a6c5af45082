// The terminals' renderer follows the machine: under Xvfb, whose GL is Mesa's
// software rasterizer, the program draws its panes with the widget's DOM
// renderer (tests/e2e/terminal.test.ts covers WebGL, where the program is told
// it has a graphics card).
import { afterAll, beforeAll, expect, test } from 'vitest';

import { App, waitFor } from './harness';

let app: App;

beforeAll(async () => {
  app = await App.start();
});
afterAll(async () => {
  await app?.quit();
});

test('with software GL a pane draws its rows as DOM, and they show what the shell printed', async () => {
  const [id] = await waitFor(
    'the first pane at its prompt',
    async () => {
      const ids = await app.exec<string[]>('return [...window.__qmApp.panes.keys()]');
      return ids.length === 1 && (await app.exec<string | null>('return window.__qmApp.panes.get(arguments[0]).cwd', ids[0])) ? ids : undefined;
    },
    30_000,
  );
  expect(await app.exec<boolean>('return window.__qmSoftwareGL')).toBe(true);
  await app.exec('window.__qmApp.panes.get(arguments[0]).sendText("echo drawn-as-$((6 * 7))\\r")', id);
  await waitFor('the line in the DOM rows', () =>
    app.exec<boolean>('return window.__qmApp.panes.get(arguments[0]).el.querySelector(".xterm-rows").textContent.includes("drawn-as-42")', id) || undefined,
  );
  expect(await app.exec<number>('return window.__qmApp.panes.get(arguments[0]).el.querySelectorAll(".xterm-screen canvas").length', id)).toBe(0);
});
