// @vitest-environment jsdom
import { beforeEach, expect, test, vi } from 'vitest';

import { defaultConfig, defaultSettings } from '../model/settings';
import { FakeHost } from '../host/fakeHost';
import { FirstShell } from './firstShell';
import { beginPage } from './pageStart';
import { emitEvent, settle } from './windowFakes';

const grid = vi.hoisted(() => {
  // jsdom has no canvas; the terminal modules the fakes bring probe one when they load.
  HTMLCanvasElement.prototype.getContext = () => null;
  return { value: null as null | { cols: number; rows: number }, asked: [] as unknown[][] };
});
vi.mock('../core/gridEstimate', () => ({
  estimatePaneGrid: (...args: unknown[]) => (grid.asked.push(args.slice(1)), grid.value),
}));

let host: FakeHost;
let app: HTMLElement;
beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>';
  app = document.getElementById('app')!;
  grid.value = { cols: 131, rows: 37 };
  grid.asked = [];
  host = new FakeHost().install();
  host.answer = (cmd) => (cmd === 'spawn_pty' ? 'pane-1' : cmd === 'plugin:event|listen' ? 1 : null);
});

// Past the page client's batching of acknowledgements.
const acked = (): Promise<void> => new Promise((r) => setTimeout(r, 5));
const bytes = (text: string): Uint8Array => Uint8Array.from(new TextEncoder().encode(text));
const text = (b: Uint8Array): string => new TextDecoder().decode(b);

test('listens for exits, then spawns at the estimated grid with the window\'s settings and display font', async () => {
  const settings = defaultSettings();
  settings.display = { ...settings.display, fontFamily: 'Iosevka', fontSize: 17 };
  settings.aliases = [{ name: 'll', command: 'ls -l' }];
  settings.banner = 'hi';
  const shell = new FirstShell(app, { ...defaultConfig(), shell: '/bin/zsh' }, settings, '/work');
  expect(host.posted.map((p) => p.cmd)).toEqual(['plugin:event|listen', 'spawn_pty']);
  expect(host.calls('plugin:event|listen')[0].event).toBe('pty-exit');
  expect(grid.asked).toEqual([['Iosevka', 17]]);
  expect(host.calls('spawn_pty')[0].opts).toEqual({
    cols: 131,
    rows: 37,
    cwd: '/work',
    shell: '/bin/zsh',
    prompt: '{user} @ {cwd} $ ',
    promptStyle: 'parrot',
    aliases: [{ name: 'll', command: 'ls -l' }],
    promptInfo: settings.promptInfo,
    banner: 'hi',
    commandKey: shell.commandKey,
  });
  expect(shell.commandKey).toMatch(/^[0-9a-f]{32}$/);
  expect([shell.cols, shell.rows]).toEqual([131, 37]);
  await expect(shell.paneId).resolves.toBe('pane-1');
});

test('a page that cannot be measured yet starts the shell at 80 x 24, with no folder when none is given', () => {
  grid.value = null;
  const shell = new FirstShell(app, defaultConfig(), defaultSettings(), null);
  expect(host.calls('spawn_pty')[0].opts).toMatchObject({ cols: 80, rows: 24 });
  expect(host.calls('spawn_pty')[0].opts).not.toHaveProperty('cwd');
  expect([shell.cols, shell.rows]).toEqual([80, 24]);
});

test('output before the widget waits, in order, and stays in flight until the widget has drawn it', async () => {
  const shell = new FirstShell(app, defaultConfig(), defaultSettings(), null);
  const channel = host.channelOf('onOutput');
  const acks: [number, number, number][] = [];
  window.webkit!.messageHandlers!.qmAck = { postMessage: (a) => acks.push(a) };
  host.send(channel, bytes('one '));
  host.send(channel, bytes('two '));
  await acked();
  expect(acks).toEqual([]);

  const drawn: string[] = [];
  const finish: (() => void)[] = [];
  shell.take((b) => (drawn.push(text(b)), new Promise<void>((done) => finish.push(done))));
  host.send(channel, bytes('three'));
  expect(drawn).toEqual(['one ', 'two ', 'three']);
  await acked();
  expect(acks).toEqual([]);
  for (const done of finish) done();
  await acked();
  expect(acks).not.toEqual([]);
});

test('exits heard before the window listens reach it once, later ones as they come', async () => {
  const shell = new FirstShell(app, defaultConfig(), defaultSettings(), null);
  emitEvent(host, 'pty-exit', 'pane-1');
  const heard: string[] = [];
  await expect(shell.onPtyExit((id) => heard.push(id))).resolves.toBeTypeOf('function');
  emitEvent(host, 'pty-exit', 'pane-2');
  expect(heard).toEqual(['pane-1', 'pane-2']);
});

test('a failed spawn is kept for the window to take, not thrown at the page', async () => {
  host.answer = (cmd) => (cmd === 'spawn_pty' ? { reject: 'pty error: no shell' } : 1);
  const unhandled = vi.fn();
  process.on('unhandledRejection', unhandled);
  try {
    const shell = new FirstShell(app, defaultConfig(), defaultSettings(), null);
    await settle();
    expect(unhandled).not.toHaveBeenCalled();
    await expect(shell.paneId).rejects.toBe('pty error: no shell');
  } finally {
    process.off('unhandledRejection', unhandled);
  }
});

test.each([
  ['<div id="app"></div>', '?cwd=%2Fsrv', 1],
  ['<div id="app"></div>', '?pane=pane-3&owner=main', 0],
  ['', '', 0],
])('a page %j with query %j starts %i first shell(s)', (body, query, shells) => {
  document.body.innerHTML = body;
  history.replaceState(null, '', `/index.html${query}`);
  try {
    const start = beginPage();
    expect(host.calls('spawn_pty').map((a) => (a.opts as { cwd?: string }).cwd)).toEqual(shells ? ['/srv'] : []);
    expect(start.firstShell !== null).toBe(shells === 1);
    expect(start.settings).toEqual(defaultSettings());
  } finally {
    history.replaceState(null, '', '/index.html');
  }
});
