// @vitest-environment jsdom
import { afterEach, expect, test, vi } from 'vitest';

// jsdom has no canvas; the terminal modules probe one when they load.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
});

import { defaultConfig, defaultSettings } from '../model/settings';
import { startPage, type PageControllers } from './entry';
import type { FirstShell } from './firstShell';

afterEach(() => {
  document.body.innerHTML = '';
  history.replaceState(null, '', '/index.html');
  localStorage.clear();
});

// Records which controller the page starts, and with what.
function recorder(fail?: unknown): { controllers: PageControllers; started: unknown[][] } {
  const started: unknown[][] = [];
  const controller = (record: unknown[]) => ({
    start: async () => {
      started.push(record);
      if (fail !== undefined) throw fail;
    },
  });
  return {
    started,
    controllers: {
      main: (app, _config, _settings, cwd, firstShell) => controller(['main', app.id, cwd, ...(firstShell ? [firstShell] : [])]),
      detached: (app, _config, _settings, paneId, owner) => controller(['detached', app.id, paneId, owner]),
    },
  };
}

test('without #app the page fails before it reads or builds anything', async () => {
  const { controllers, started } = recorder();
  localStorage.setItem('quillmere.settings', JSON.stringify({ display: { bg: '#222222' } }));
  await expect(startPage(controllers)).rejects.toThrow('missing #app container');
  expect(started).toEqual([]);
  expect(document.documentElement.style.getPropertyValue('--bg')).not.toBe('#222222');
});

test.each([
  ['', ['main', 'app', null]],
  ['?cwd=', ['main', 'app', '']],
  ['?cwd=%2Ftmp%2Fa%20b%26c%23d%25e%2Bf%2F%C3%A9', ['main', 'app', '/tmp/a b&c#d%e+f/é']],
  ['?cwd=/x+y', ['main', 'app', '/x y']],
  ['?pane=', ['main', 'app', null]],
  ['?pane=&cwd=%2Fw', ['main', 'app', '/w']],
  ['?pane=pane-3', ['detached', 'app', 'pane-3', null]],
  ['?pane=pane-3&owner=qm-win-k-0', ['detached', 'app', 'pane-3', 'qm-win-k-0']],
  ['?owner=main&pane=pane-12&owner=other', ['detached', 'app', 'pane-12', 'main']],
])('query "%s" starts %j', async (query, expected) => {
  document.body.innerHTML = '<div id="app"></div>';
  history.replaceState(null, '', `/index.html${query}`);
  const { controllers, started } = recorder();
  await startPage(controllers);
  expect(started).toEqual([expected]);
});

test.each([
  ['', 'main'],
  ['?pane=pane-3', 'detached'],
])('query "%s": what the page began before its code loaded is what the %s window is built with', async (query, kind) => {
  document.body.innerHTML = '<div id="app"></div>';
  history.replaceState(null, '', `/index.html${query}`);
  localStorage.setItem('quillmere.settings', JSON.stringify({ banner: 'stored later' }));
  const start = { config: { ...defaultConfig(), prompt: '> ' }, settings: { ...defaultSettings(), banner: 'read first' }, firstShell: {} as FirstShell };
  const built: unknown[] = [];
  const controllers: PageControllers = {
    main: (_app, config, settings, _cwd, firstShell) => (built.push(config, settings, firstShell), { start: async () => undefined }),
    detached: (_app, config, settings) => (built.push(config, settings), { start: async () => undefined }),
  };
  await startPage(controllers, start);
  expect(built).toEqual(kind === 'main' ? [start.config, start.settings, start.firstShell] : [start.config, start.settings]);
});

test('the stored colours are in place before the controller is built; its failure is the page\'s', async () => {
  document.body.innerHTML = '<div id="app"></div>';
  localStorage.setItem('quillmere.settings', JSON.stringify({ display: { bg: '#101820' } }));
  let bgAtBuild = '';
  const controllers: PageControllers = {
    main: () => {
      bgAtBuild = document.documentElement.style.getPropertyValue('--bg');
      return { start: () => Promise.reject('pty error: no shell') };
    },
    detached: () => ({ start: async () => undefined }),
  };
  await expect(startPage(controllers)).rejects.toBe('pty error: no shell');
  expect(bgAtBuild).toBe('#101820');
});

test.each([undefined, 'pty error: no shell'])('the host hears that the page takes keys once the start has settled (failure %s)', async (fail) => {
  document.body.innerHTML = '<div id="app"></div>';
  const events: unknown[] = [];
  window.webkit = { messageHandlers: { qmKeys: { postMessage: (m) => events.push(['keys', m]) } } };
  try {
    const { controllers, started } = recorder(fail);
    const starting = startPage(controllers);
    events.push(started[0]);
    await starting.catch((e) => events.push(['failed', e]));
    expect(events).toEqual([['main', 'app', null], ['keys', null], ...(fail ? [['failed', fail]] : [])]);
  } finally {
    delete window.webkit;
  }
});
