// @vitest-environment jsdom
import { beforeEach, expect, test, vi } from 'vitest';

import type { WindowHost, WindowOptions } from './windowHost';

type Module = typeof import('./windowHost');

// A fresh module for each test: its label counter starts at 0, as on a fresh page.
let helpers: Module;
beforeEach(async () => {
  vi.resetModules();
  helpers = await import('./windowHost');
});

function fakeHost(overrides: Partial<WindowHost> = {}): WindowHost & { created: [string, WindowOptions][]; log: string[] } {
  const created: [string, WindowOptions][] = [];
  const log: string[] = [];
  return {
    created,
    log,
    label: () => 'main',
    createWindow: async (label, options) => void created.push([label, options]),
    windowExists: async () => false,
    closeWindow: async () => undefined,
    destroyCurrent: async () => void log.push('destroy'),
    closeCurrent: async () => void log.push('close'),
    onCloseRequested: async () => undefined,
    confirm: async () => false,
    ...overrides,
  };
}

test('labels: "qm-win-", the time in base 36, and a counter that tells one millisecond apart', async () => {
  vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
  const host = fakeHost();
  await helpers.openMainWindow(undefined, host);
  await helpers.openMainWindow('', host);
  await helpers.openMainWindow(null, host);
  expect(host.created.map(([label]) => label)).toEqual(['qm-win-loyw3v28-0', 'qm-win-loyw3v28-1', 'qm-win-loyw3v28-2']);
  for (const [label] of host.created) expect(label).toMatch(/^qm-win-[0-9a-z]+-\d+$/);
});

test('the folder travels percent-encoded with the sizes of the first window; no folder, no query', async () => {
  const host = fakeHost();
  await helpers.openMainWindow('/tmp/a b&c#d%e+f/é', host);
  await helpers.openMainWindow('', host);
  const [[, withCwd], [, without]] = host.created;
  expect(withCwd).toEqual({
    url: 'index.html?cwd=%2Ftmp%2Fa%20b%26c%23d%25e%2Bf%2F%C3%A9',
    title: 'Quillmere',
    width: 1024,
    height: 680,
    minWidth: 480,
    minHeight: 320,
  });
  expect(new URL(withCwd.url, 'quillmere://localhost/').searchParams.get('cwd')).toBe('/tmp/a b&c#d%e+f/é');
  expect(without.url).toBe('index.html');
});

test('a refused window fails with the host\'s reason as its message, and the counter has moved on', async () => {
  const host = fakeHost({ createWindow: () => Promise.reject('a window with the label x already exists') });
  await expect(helpers.openMainWindow('/x', host)).rejects.toThrow(new Error('a window with the label x already exists'));
  expect(helpers.nextMainWindowLabel(0)).toBe('qm-win-0-1');
});

test('closeCurrentWindow destroys, falls back to a close request, and never fails', async () => {
  const host = fakeHost();
  await helpers.closeCurrentWindow(host);
  expect(host.log).toEqual(['destroy']);

  const refused = fakeHost({ destroyCurrent: () => Promise.reject('not allowed') });
  await helpers.closeCurrentWindow(refused);
  expect(refused.log).toEqual(['close']);

  const stuck = fakeHost({ destroyCurrent: () => Promise.reject('no'), closeCurrent: () => Promise.reject('no') });
  await expect(helpers.closeCurrentWindow(stuck)).resolves.toBeUndefined();
});
