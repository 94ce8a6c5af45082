// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// jsdom has no canvas; the terminal modules probe one when they load.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
});

import { flush, headlessRig, type HeadlessRig } from '../core/headlessRig';
import { leafOrder } from '../model/layout';
import { FakeHost } from '../host/fakeHost';
import type { App } from './mainWindow';
import { mainWindowRig, prefixThen, press, settle, type MainWindowRig } from './windowFakes';

let host: FakeHost;
let rig: HeadlessRig;
let w: MainWindowRig;
let app: App;

beforeEach(async () => {
  document.body.innerHTML = '<div id="app"></div>';
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(1_700_000_000_000);
  host = new FakeHost().install();
  rig = headlessRig();
  w = mainWindowRig(host, rig);
  app = w.app;
  await app.start();
});

afterEach(() => {
  document.removeEventListener('keydown', app.onKeyDown, true);
  vi.useRealTimers();
});

async function split(): Promise<string> {
  await app.splitInto('right');
  return app.layout.focused!;
}

const indicator = (): [string, string | null] => [app.backgroundPanel.indicator.style.display, app.backgroundPanel.indicator.textContent];
const listRows = (): string[] => [...document.querySelectorAll('.bg-list > *')].map((r) => r.textContent ?? '');

describe('backgrounding', () => {
  test('with one visible pane nothing happens, whatever is backgrounded already', async () => {
    prefixThen('b');
    expect(leafOrder(app.layout.root)).toEqual(['pane-1']);
    expect(app.backgrounded.size).toBe(0);
    await split();
    prefixThen('b');
    expect(app.backgrounded.size).toBe(1);
    prefixThen('b');
    expect([...app.backgrounded.keys()]).toEqual(['pane-2']);
    expect(leafOrder(app.layout.root)).toEqual(['pane-1']);
  });

  test('the focused pane leaves the layout and keeps running hidden; its focus passes to the sibling', async () => {
    await split();
    const pane = app.panes.get('pane-2')!;
    prefixThen('b');
    expect(app.layout).toEqual({ root: { kind: 'leaf', paneId: 'pane-1' }, focused: 'pane-1', zoomed: null });
    expect(app.panes.has('pane-2')).toBe(false);
    expect(app.backgrounded.get('pane-2')).toEqual({ pane, since: 1_700_000_000_000 });
    expect(pane.el.style.display).toBe('none');
    expect(pane.el.classList.contains('focused')).toBe(false);
    expect(pane.el.parentElement).toBe(app.container);
    expect(indicator()).toEqual(['block', '▪ 1 backgrounded']);
    expect(w.core.paneIds('close_pty')).toEqual([]);
    // Its output still reaches the hidden terminal.
    w.core.output('pane-2', 'built ok\r\n');
    await settle();
    await flush(pane.term);
    expect(app.backgroundEntries()).toEqual([{ id: 'pane-2', title: 'pane-2', preview: 'built ok', since: 1_700_000_000_000 }]);
    expect(w.remote.deps.panes().map((p) => [p.id, p.backgrounded])).toEqual([
      ['pane-1', false],
      ['pane-2', true],
    ]);
  });

  test('a row is titled by the shell\'s title, else its folder\'s name, else the pane id', async () => {
    await split();
    await split();
    const [two, three] = [app.panes.get('pane-2')!, app.panes.get('pane-3')!];
    two.currentCwd = '/home/me/project';
    three.currentCwd = '/home/me/other';
    three.currentTitle = 'vim notes.md';
    app.backgroundPane();
    app.layout = { ...app.layout, focused: 'pane-2' };
    app.backgroundPane();
    app.panes.get('pane-1')!.currentCwd = '';
    await split();
    app.backgroundPane();
    expect(app.backgroundEntries().map((e) => [e.id, e.title])).toEqual([
      ['pane-3', 'vim notes.md'],
      ['pane-2', 'project'],
      ['pane-4', 'pane-4'],
    ]);
  });
});

describe('restoring', () => {
  test('"1" in the list brings the pane back on the right of the focused one, focused, with its age shown before', async () => {
    await split();
    prefixThen('b');
    vi.setSystemTime(1_700_000_003_400);
    prefixThen('B', { shiftKey: true });
    expect(app.backgroundPanel.isOpen).toBe(true);
    expect(listRows()).toEqual(['1pane-23s']);
    press(document.body, '1');
    expect(app.backgroundPanel.isOpen).toBe(false);
    expect(app.layout.root).toEqual({
      kind: 'split',
      orientation: 'row',
      ratio: 0.5,
      first: { kind: 'leaf', paneId: 'pane-1' },
      second: { kind: 'leaf', paneId: 'pane-2' },
    });
    expect(app.layout.focused).toBe('pane-2');
    expect(app.panes.get('pane-2')!.el.style.display).toBe('block');
    expect(app.backgrounded.size).toBe(0);
    expect(indicator()[0]).toBe('none');
  });

  test('restoring into a zoomed layout clears the zoom', async () => {
    await split();
    await split();
    app.backgroundPane();
    app.toggleZoom();
    expect(app.layout.zoomed).toBe('pane-2');
    app.restoreBackgrounded('pane-3');
    expect(app.layout.zoomed).toBeNull();
    expect(app.layout.focused).toBe('pane-3');
    expect(leafOrder(app.layout.root)).toEqual(['pane-1', 'pane-2', 'pane-3']);
    // An id that is not backgrounded does nothing.
    const before = app.layout;
    app.restoreBackgrounded('pane-3');
    app.restoreBackgrounded('pane-9');
    expect(app.layout).toBe(before);
  });

  test('a pane restored and backgrounded again moves to the end of the list', async () => {
    await split();
    await split();
    app.backgroundPane();
    app.backgroundPane();
    expect([...app.backgrounded.keys()]).toEqual(['pane-3', 'pane-2']);
    app.restoreBackgrounded('pane-3');
    app.backgroundPane();
    expect([...app.backgrounded.keys()]).toEqual(['pane-2', 'pane-3']);
  });

  test('background A, then B, then the last visible pane exits: B returns, A stays listed', async () => {
    await split();
    await split();
    app.layout = { ...app.layout, focused: 'pane-1' };
    app.backgroundPane();
    expect(app.layout.focused).toBe('pane-2');
    app.backgroundPane();
    expect(leafOrder(app.layout.root)).toEqual(['pane-3']);
    w.core.emit('pty-exit', 'pane-3');
    await settle();
    expect(app.layout).toEqual({ root: { kind: 'leaf', paneId: 'pane-2' }, focused: 'pane-2', zoomed: null });
    expect([...app.backgrounded.keys()]).toEqual(['pane-1']);
    expect(indicator()).toEqual(['block', '▪ 1 backgrounded']);
    expect(w.win.log).toEqual([]);
    expect(w.core.paneIds('close_pty')).toEqual(['pane-3']);
  });
});

describe('ending', () => {
  test('x in the list ends the pane and its shell; keys never reach a terminal while the list is open', async () => {
    await split();
    app.backgroundPane();
    app.showBackground();
    for (const k of ['a', '5', 'l']) press(document.body, k);
    press(document.body, 'x');
    await settle();
    expect(w.core.paneIds('close_pty')).toEqual(['pane-2']);
    expect(w.tree.forgotten).toEqual(['pane-2']);
    expect(app.backgroundPanel.isOpen).toBe(false);
    expect(host.calls('write_pty')).toEqual([]);
  });

  test('a backgrounded pane whose shell exits leaves the open list showing "nothing is backgrounded"', async () => {
    await split();
    app.backgroundPane();
    app.showBackground();
    w.core.emit('pty-exit', 'pane-2');
    await settle();
    expect(app.backgroundPanel.isOpen).toBe(true);
    expect(listRows()).toEqual(['nothing is backgrounded']);
    expect(indicator()[0]).toBe('none');
    expect(w.core.paneIds('close_pty')).toEqual(['pane-2']);
    expect(leafOrder(app.layout.root)).toEqual(['pane-1']);
  });
});
