// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from 'vitest';

// jsdom has no canvas; the terminal modules probe one when they load.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
});

import { headlessRig, type HeadlessRig } from '../core/headlessRig';
import { FakeHost } from '../host/fakeHost';
import { startTwoPanes } from './twoPanes';

let host: FakeHost;
let r: HeadlessRig;
let app: HTMLElement;
let spawned = 0;

beforeEach(() => {
  spawned = 0;
  host = new FakeHost().install();
  host.answer = (cmd) => (cmd === 'spawn_pty' ? `pane-${++spawned}` : null);
  r = headlessRig();
  document.body.innerHTML = '<div id="app"></div>';
  app = document.getElementById('app')!;
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
});

const panesOf = (): HTMLElement[] => Array.from(app.querySelectorAll<HTMLElement>('.layout-root > .pane'));

test('two panes side by side with the settings applied; a click moves the focus', async () => {
  localStorage.setItem('quillmere.settings', JSON.stringify({ display: { bg: '#101820' }, banner: 'hello' }));
  await startTwoPanes(app, r.deps);
  expect(document.documentElement.style.getPropertyValue('--bg')).toBe('#101820');
  expect(host.calls('spawn_pty').map((a) => (a.opts as { banner?: string }).banner)).toEqual(['hello', 'hello']);
  const [a, b] = panesOf();
  expect([a.style.left, a.style.width, b.style.left, b.style.width]).toEqual(['0%', '50%', '50%', '50%']);
  expect(app.querySelectorAll('.divider-row')).toHaveLength(1);
  expect([a.classList.contains('focused'), b.classList.contains('focused')]).toEqual([true, false]);
  b.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
  expect([a.classList.contains('focused'), b.classList.contains('focused')]).toEqual([false, true]);
});

test('a window resize refits the panes and reports their new size', async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  await startTwoPanes(app, r.deps);
  Object.assign(r.size, { cols: 70, rows: 30 });
  window.dispatchEvent(new Event('resize'));
  vi.advanceTimersByTime(40);
  expect(host.calls('resize_pty')).toEqual([
    { paneId: 'pane-1', cols: 70, rows: 30 },
    { paneId: 'pane-2', cols: 70, rows: 30 },
  ]);
});

test('a pane that fails to start leaves the other alone; when none starts the reason is shown', async () => {
  host.answer = (cmd) => (cmd === 'spawn_pty' ? (++spawned === 1 ? { reject: 'pty error: <b>no</b>' } : 'pane-2') : null);
  await startTwoPanes(app, r.deps);
  const [only] = panesOf();
  expect(panesOf()).toHaveLength(1);
  expect([only.style.left, only.style.width, only.classList.contains('focused')]).toEqual(['0%', '100%', true]);

  document.body.innerHTML = '<div id="app"></div>';
  app = document.getElementById('app')!;
  host.answer = () => ({ reject: 'pty error: <b>no</b>' });
  await startTwoPanes(app, r.deps);
  expect(panesOf()).toEqual([]);
  expect(app.querySelector('.layout-status')!.textContent).toBe('No terminal could be started: pty error: <b>no</b>');
  expect(app.querySelector('b')).toBeNull();
});
