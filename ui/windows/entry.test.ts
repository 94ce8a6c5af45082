// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';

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
});
