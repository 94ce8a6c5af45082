// @vitest-environment jsdom
import { afterEach, expect, test, vi } from 'vitest';

// jsdom has no canvas; the terminal modules probe one when they load.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
});

import { startPage } from './entry';

afterEach(() => {
  document.body.innerHTML = '';
});

test('startPage needs the #app container', async () => {
  await expect(startPage()).rejects.toThrow('missing #app container');
});

test('startPage starts in #app', async () => {
  document.body.innerHTML = '<div id="app"></div>';
  await startPage();
  expect(document.documentElement.dataset.qmStarted).toBe('true');
  // No host here: the page says that no terminal could start.
  expect(document.querySelector('#app > .layout-root > .layout-status')?.textContent).toMatch(/^No terminal could be started: /);
});
