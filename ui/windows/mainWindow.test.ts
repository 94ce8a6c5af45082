// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// jsdom has no canvas; the terminal modules probe one when they load.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
});

import { holdFocus } from '../core/focusLayers';
import { leafOrder } from '../model/layout';
import { flush, headlessRig, screenText, type HeadlessRig } from '../core/headlessRig';
import { defaultConfig, defaultSettings, type Settings } from '../model/settings';
import { TerminalPane } from '../core/terminal';
import { FakeHost } from '../host/fakeHost';
import { FirstShell } from './firstShell';
import { App } from './mainWindow';
import type { EditorDeps, FileTreeDeps, SettingsWindowDeps } from './pieces';
import {
  emitEvent as emitToPage,
  FakeEditor,
  FakePanel,
  FakeRemote,
  FakeSettingsWindow,
  FakeTree,
  FakeWindow,
  press,
  settle,
} from './windowFakes';

// The rig: one main window on the fake host, with panes on the headless terminal.

let host: FakeHost;
let rig: HeadlessRig;
let win: FakeWindow;
let tree: FakeTree;
let editor: FakeEditor;
let remote: FakeRemote;
let settingsWindow: FakeSettingsWindow;
let panel: FakePanel;
let clock: number;
let spawned: number;
// While set, spawns wait here for the test to answer them.
let heldSpawns: ((answer: unknown) => void)[] | null;
let heldCloses: ((answer: unknown) => void)[] | null;
let listenId: number;
let treeDeps: FileTreeDeps;
let editorDeps: EditorDeps;
let settingsDeps: SettingsWindowDeps;

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>';
  spawned = 0;
  listenId = 0;
  heldSpawns = null;
  heldCloses = null;
  clock = 10_000;
  host = new FakeHost().install();
  host.answer = (cmd) => {
    if (cmd === 'spawn_pty') {
      if (heldSpawns) return new Promise((resolve) => heldSpawns!.push(resolve));
      return `pane-${++spawned}`;
    }
    if (cmd === 'close_pty' && heldCloses) return new Promise((resolve) => heldCloses!.push(resolve));
    if (cmd === 'plugin:event|listen') return ++listenId;
    return null;
  };
  rig = headlessRig();
  win = new FakeWindow();
  tree = new FakeTree();
  editor = new FakeEditor();
});

// Every window made in a test, so its key listener goes with the test.
let made: App[] = [];
afterEach(() => {
  for (const app of made) document.removeEventListener('keydown', app.onKeyDown, true);
  made = [];
  vi.restoreAllMocks();
});

function makeApp(opts: { cwd?: string | null; settings?: Settings; firstShell?: FirstShell } = {}): App {
  const app = new App(document.getElementById('app')!, defaultConfig(), opts.settings ?? defaultSettings(), opts.cwd, {
    window: win,
    pane: rig.deps,
    now: () => clock,
    firstShell: opts.firstShell,
    pieces: {
      fileTree: (deps) => {
        treeDeps = deps;
        return tree;
      },
      editor: (deps) => {
        editorDeps = deps;
        return editor;
      },
      backgroundPanel: (deps) => (panel = new FakePanel(deps)),
      remoteBridge: (deps) => (remote = new FakeRemote(deps)),
      settingsWindow: (deps) => {
        settingsDeps = deps;
        return (settingsWindow = new FakeSettingsWindow(deps));
      },
    },
  });
  made.push(app);
  return app;
}

async function started(opts: Parameters<typeof makeApp>[0] = {}): Promise<App> {
  const app = makeApp(opts);
  await app.start();
  return app;
}

/** Splits and waits until the new pane is in. */
async function split(app: App, direction: 'right' | 'down'): Promise<string> {
  await app.splitInto(direction);
  return app.layout.focused!;
}

/** Sends an event the core emits to every listener of it in this page. */
function emitEvent(event: string, payload: unknown): void {
  emitToPage(host, event, payload);
}

const writes = (): [unknown, number[]][] => host.calls('write_pty').map((a) => [a.paneId, a.data as number[]]);
const closes = (): unknown[] => host.calls('close_pty').map((a) => a.paneId);
const spawnCwds = (): unknown[] => host.calls('spawn_pty').map((a) => (a.opts as { cwd?: string }).cwd);

describe('start', () => {
  test('builds the page in order, shows the first pane and installs the listeners', async () => {
    const app = await started({ cwd: '/work' });
    expect([...document.getElementById('app')!.children]).toEqual([tree.el, app.container, editor.el, panel.indicator, remote.indicator]);
    expect(app.container.className).toBe('layout-root');
    expect(app.layout).toEqual({ root: { kind: 'leaf', paneId: 'pane-1' }, focused: 'pane-1', zoomed: null });
    expect(app.panes.get('pane-1')!.el.parentElement).toBe(app.container);
    expect(spawnCwds()).toEqual(['/work']);
    expect(host.calls('plugin:event|listen').map((a) => a.event).sort()).toEqual(['pty-exit', 'reattach-pane']);
    expect(editor.calls[0]).toEqual(['font', 14]);
  });

  test('an empty initial folder goes to the spawn as it is, and none as no folder', async () => {
    await started({ cwd: '' });
    await started({ cwd: null });
    expect(spawnCwds()).toEqual(['', undefined]);
  });

  test('a failed first spawn fails start, and a split then makes the first pane', async () => {
    host.answer = (cmd) => (cmd === 'spawn_pty' ? { reject: 'pty error: no shell' } : null);
    const app = makeApp();
    await expect(app.start()).rejects.toBe('pty error: no shell');
    expect(app.layout.root).toBeNull();
    host.answer = (cmd) => (cmd === 'spawn_pty' ? 'pane-7' : null);
    await app.splitInto('down');
    expect(app.layout).toEqual({ root: { kind: 'leaf', paneId: 'pane-7' }, focused: 'pane-7', zoomed: null });
  });

  test('a first shell started before the window becomes its first pane, with what it printed and the exits heard meanwhile', async () => {
    const settings = defaultSettings();
    settings.display.fontSize = 17;
    settings.aliases = [{ name: 'll', command: 'ls -l' }];
    const firstShell = new FirstShell(document.getElementById('app')!, defaultConfig(), settings, '/work');
    host.send(host.channelOf('onOutput'), Uint8Array.from(new TextEncoder().encode('early')));
    emitEvent('pty-exit', 'pane-elsewhere');
    const app = makeApp({ cwd: '/work', settings, firstShell });
    const exited = vi.spyOn(app, 'onPaneExited');
    await app.start();
    expect(host.calls('spawn_pty')).toHaveLength(1);
    expect(app.layout).toEqual({ root: { kind: 'leaf', paneId: 'pane-1' }, focused: 'pane-1', zoomed: null });
    await flush(app.panes.get('pane-1')!.term);
    expect(screenText(app.panes.get('pane-1')!.term)).toEqual(['early']);
    expect(host.calls('plugin:event|listen').map((a) => a.event).sort()).toEqual(['pty-exit', 'reattach-pane']);
    emitEvent('pty-exit', 'pane-1');
    expect(exited.mock.calls).toEqual([['pane-elsewhere'], ['pane-1']]);
    expect(app.layout.root).toBeNull();

    // The window's own spawn with the same settings asks for the same shell, with a key of its own.
    await app.splitInto('right', '/work');
    const [first, own] = host.calls('spawn_pty').map((a) => a.opts as Record<string, unknown>);
    expect(own.commandKey).not.toBe(first.commandKey);
    expect({ ...own, cols: first.cols, rows: first.rows, commandKey: first.commandKey }).toEqual(first);
  });

  test('a window whose earlier page went away takes its panes back: the first shown with a notice, the others backgrounded; its own new shell ends', async () => {
    const answer = host.answer;
    host.answer = (cmd, args) => (cmd === 'list_panes' && args.orphaned === true ? ['pane-3', 'pane-gone', 'pane-5'] : answer(cmd, args));
    const attach = host.answer;
    host.answer = (cmd, args) => (cmd === 'attach_pty' && args.paneId === 'pane-gone' ? { reject: 'pane not found: pane-gone' } : attach(cmd, args));
    const firstShell = new FirstShell(document.getElementById('app')!, defaultConfig(), defaultSettings(), null);
    const app = makeApp({ firstShell });
    await app.start();
    await settle();
    expect(host.calls('attach_pty').map((a) => a.paneId)).toEqual(['pane-3', 'pane-gone', 'pane-5']);
    expect(app.layout).toEqual({ root: { kind: 'leaf', paneId: 'pane-3' }, focused: 'pane-3', zoomed: null });
    expect([...app.backgrounded.keys()]).toEqual(['pane-5']);
    expect(app.panes.get('pane-3')!.el.querySelector('.pane-notice')?.textContent).toBe(
      'The view was restarted; its shells kept running (earlier output is not shown). 1 more pane is in the backgrounded list.',
    );
    expect(closes()).toEqual(['pane-1']);
  });

  test('a write the core refuses is said so over the pane, with what was not sent and why', async () => {
    const app = await started();
    host.answer = (cmd) => (cmd === 'write_pty' ? { reject: "io error: the pane's program is not reading its input (1024 KiB wait for it)" } : null);
    app.panes.get('pane-1')!.sendText('abc');
    await settle();
    expect(app.panes.get('pane-1')!.el.querySelector('.pane-notice')?.textContent).toBe(
      "Input not sent (3 bytes): io error: the pane's program is not reading its input (1024 KiB wait for it)",
    );
  });

  test.each([
    ['main', true, false, true],
    ['main', true, true, false],
    ['main', false, false, false],
    ['qm-win-abc-0', true, false, false],
  ])('window %s, enable at start-up %s, already on %s: remote_enable %s', async (label, atStartup, on, enables) => {
    win.labelText = label;
    const settings = defaultSettings();
    settings.remote = { enableAtStartup: atStartup, bind: 'loopback', port: 9000, allowResize: false };
    const app = makeApp({ settings });
    remote.isEnabled = on;
    await app.start();
    await settle();
    expect(host.calls('remote_enable')).toEqual(enables ? [{ config: { bind: 'loopback', port: 9000, allowResize: false } }] : []);
  });
});

describe('key routing', () => {
  let app: App;
  let target: HTMLElement;
  let reached: string[];
  beforeEach(async () => {
    app = await started();
    target = app.panes.get('pane-1')!.el;
    reached = [];
    target.addEventListener('keydown', (e) => reached.push(e.key));
  });

  test('the prefix and an action key run the action; a key that is bound to nothing is swallowed', async () => {
    expect(press(target, 'a', { ctrlKey: true }).defaultPrevented).toBe(true);
    press(target, '\\');
    await settle();
    expect(leafOrder(app.layout.root)).toEqual(['pane-1', 'pane-2']);
    press(target, 'a', { ctrlKey: true });
    expect(press(target, 'y').defaultPrevented).toBe(true);
    expect(reached).toEqual([]);
    expect(writes()).toEqual([]);
    // Unbound keys without the prefix go on to the terminal.
    expect(press(target, 'y').defaultPrevented).toBe(false);
    expect(reached).toEqual(['y']);
  });

  test('the prefix twice sends its byte to the pane, or selects all in a focused editor', async () => {
    press(target, 'a', { ctrlKey: true });
    press(target, 'a', { ctrlKey: true });
    await settle();
    expect(writes()).toEqual([['pane-1', [1]]]);
    editor.isFocused = true;
    press(target, 'a', { ctrlKey: true });
    press(target, 'a', { ctrlKey: true });
    await settle();
    expect(editor.calls.at(-1)).toEqual(['selectAll']);
    expect(writes()).toHaveLength(1);
  });

  test('an open pairing prompt comes first and takes what it reports taken', () => {
    remote.isPromptOpen = true;
    settingsWindow.isOpen = true;
    expect(press(target, 'a', { ctrlKey: true }).defaultPrevented).toBe(true);
    remote.takesKeys = false;
    expect(press(target, 'Tab').defaultPrevented).toBe(false);
    expect(remote.keys).toEqual(['a', 'Tab']);
    expect(reached).toEqual(['Tab']);
    // The prefix was never armed.
    remote.isPromptOpen = settingsWindow.isOpen = false;
    expect(press(target, 'x').defaultPrevented).toBe(false);
  });

  test('with the settings open only Escape is acted on: it closes them, which gives the focus back', () => {
    settingsWindow.isOpen = true;
    expect(press(target, 'a', { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(press(target, '=', { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(app.keymap.isInPrefix).toBe(false);
    expect(app.fontSize).toBe(14);
    expect(press(target, 'Escape').defaultPrevented).toBe(true);
    expect(settingsWindow.isOpen).toBe(false);
    expect(reached).toEqual(['a', '=', 'Escape']);
  });

  test('with the backgrounded list open every key goes to the list', () => {
    panel.isOpen = true;
    for (const [key, mods] of [['a', { ctrlKey: true }], ['x', {}], ['=', { ctrlKey: true }]] as const) {
      expect(press(target, key, mods).defaultPrevented).toBe(true);
    }
    expect(panel.keys).toEqual(['a', 'x', '=']);
    expect(reached).toEqual([]);
    expect(app.fontSize).toBe(14);
  });

  test('a focused sidebar takes its own keys, but the key after the prefix goes to the key map', async () => {
    await split(app, 'down');
    tree.isFocused = true;
    expect(press(target, 'j').defaultPrevented).toBe(true);
    expect(tree.calls.filter((c) => c[0] === 'key')).toEqual([['key', 'j']]);
    press(target, 'a', { ctrlKey: true });
    press(target, 'k');
    expect(tree.calls.filter((c) => c[0] === 'key')).toEqual([['key', 'j']]);
    expect(app.layout.focused).toBe('pane-1');
    // A key the sidebar refuses goes on.
    expect(press(target, 'q').defaultPrevented).toBe(false);
  });

  test('global chords act wherever the focus is', () => {
    tree.isFocused = true;
    press(target, '=', { ctrlKey: true });
    tree.isFocused = false;
    editor.isFocused = true;
    press(target, '=', { ctrlKey: true });
    expect(app.fontSize).toBe(16);
    expect(reached).toEqual([]);
  });
});

describe('layout actions', () => {
  test('A | (B / C): a right split, then a down split of the new pane', async () => {
    const app = await started();
    await split(app, 'right');
    await split(app, 'down');
    expect(app.layout.root).toEqual({
      kind: 'split',
      orientation: 'row',
      ratio: 0.5,
      first: { kind: 'leaf', paneId: 'pane-1' },
      second: {
        kind: 'split',
        orientation: 'column',
        ratio: 0.5,
        first: { kind: 'leaf', paneId: 'pane-2' },
        second: { kind: 'leaf', paneId: 'pane-3' },
      },
    });
    expect(app.layout.focused).toBe('pane-3');
    expect(app.panes.get('pane-3')!.el.style.top).toBe('50%');
  });

  test('a split starts in the focused pane\'s folder', async () => {
    const app = await started();
    app.panes.get('pane-1')!.currentCwd = '/a b';
    await split(app, 'right');
    expect(spawnCwds()).toEqual([undefined, '/a b']);
  });

  test('two splits in flight commit in the order their spawns complete', async () => {
    const app = await started();
    heldSpawns = [];
    const first = app.splitInto('right');
    const second = app.splitInto('down');
    await settle();
    const [answerFirst, answerSecond] = heldSpawns;
    answerSecond('pane-b');
    await second;
    answerFirst('pane-a');
    await first;
    expect(leafOrder(app.layout.root)).toEqual(['pane-1', 'pane-b', 'pane-a']);
    expect(app.layout.root).toMatchObject({ orientation: 'column', second: { orientation: 'row' } });
    expect(app.layout.focused).toBe('pane-a');
  });

  test('splitting while zoomed keeps the zoom; the new focused pane stays hidden', async () => {
    const app = await started();
    app.toggleZoom();
    await split(app, 'right');
    expect(app.layout).toMatchObject({ zoomed: 'pane-1', focused: 'pane-2' });
    expect(app.panes.get('pane-2')!.el.style.display).toBe('none');
    expect(app.panes.get('pane-1')!.el.style.display).toBe('block');
    app.toggleZoom();
    expect(app.panes.get('pane-2')!.el.style.display).toBe('block');
  });

  test('focus, move, resize and focus-next go through the layout', async () => {
    const app = await started();
    await split(app, 'right');
    app.resize('right');
    expect(app.layout.root).toMatchObject({ ratio: 0.53 });
    app.move('left');
    expect(leafOrder(app.layout.root)).toEqual(['pane-2', 'pane-1']);
    app.focusNext();
    expect(app.layout.focused).toBe('pane-1');
    app.focus('left');
    expect(app.layout.focused).toBe('pane-2');
  });

  test('a click focuses a pane and the sidebar follows it', async () => {
    const app = await started();
    await split(app, 'right');
    app.panes.get('pane-1')!.currentCwd = '/one';
    tree.calls = [];
    app.panes.get('pane-1')!.el.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    expect(app.layout.focused).toBe('pane-1');
    expect(app.panes.get('pane-1')!.el.classList.contains('focused')).toBe(true);
    expect(tree.calls).toEqual([['follow', 'pane-1', '/one']]);
  });
});

describe('wiring', () => {
  test('the pieces\' callbacks reach the window', async () => {
    const app = await started();
    const pane = app.panes.get('pane-1')!;
    pane.currentCwd = '/w';
    const focus = vi.spyOn(pane, 'focus');
    const refit = vi.spyOn(pane, 'refit');
    for (const leave of [treeDeps.onLeave, editorDeps.onLeave]) leave();
    expect(focus).toHaveBeenCalledTimes(2);
    // An overlay that closes with nothing to give the focus back to gives it to the focused pane.
    const overlay = document.body.appendChild(document.createElement('div'));
    const held = holdFocus(overlay);
    overlay.remove();
    held.release();
    expect(focus).toHaveBeenCalledTimes(3);
    treeDeps.onResize();
    editorDeps.onResize();
    window.dispatchEvent(new Event('resize'));
    expect(refit).toHaveBeenCalledTimes(3);
    treeDeps.onOpenFile('/w/a.txt');
    expect(editor.calls.at(-1)).toEqual(['openFile', '/w/a.txt']);
    remote.deps.onIndicatorClick();
    expect(settingsWindow.opened).toEqual(['remote']);
    // The settings overlay edits the window's current settings and hands each edit back.
    expect(settingsDeps.getSettings()).toBe(app.settings);
    expect(settingsDeps.keymap.prefix).toBe('C-a');
    expect(settingsDeps.keymap.prefixBindings['\\']).toBe('split_right');
    const edited = defaultSettings();
    edited.display.fontSize = 20;
    settingsDeps.onChange(edited);
    expect(settingsDeps.getSettings()).toBe(edited);
    expect(app.fontSize).toBe(20);
  });

  test('a divider drag sets the ratio and publishes without moving the focus', async () => {
    const app = await started();
    await split(app, 'right');
    const focus = vi.spyOn(app.panes.get('pane-1')!, 'focus');
    const published = remote.publishes;
    app.onRatioChange([], 0.3);
    expect(app.layout).toMatchObject({ root: { ratio: 0.3 }, focused: 'pane-2' });
    expect(app.panes.get('pane-1')!.el.style.width).toBe('30%');
    expect(remote.publishes).toBe(published + 1);
    expect(focus).not.toHaveBeenCalled();
  });

  test('a folder change moves the sidebar only for the focused pane', async () => {
    const app = await started();
    await split(app, 'right');
    tree.calls = [];
    app.panes.get('pane-1')!.onCwdChange!('/elsewhere');
    expect(tree.calls).toEqual([]);
    app.panes.get('pane-2')!.currentCwd = '/here';
    app.panes.get('pane-2')!.onCwdChange!('/here');
    expect(tree.calls).toEqual([['follow', 'pane-2', '/here']]);
  });
});

describe('closing panes', () => {
  test('"Close this pane?" answered no changes nothing; yes removes the pane and ends its shell', async () => {
    const app = await started();
    await split(app, 'right');
    const asked = app.closePane();
    expect(win.questions).toEqual(['Close this pane?']);
    win.answer(false);
    await asked;
    expect(leafOrder(app.layout.root)).toEqual(['pane-1', 'pane-2']);
    expect(closes()).toEqual([]);

    const again = app.closePane();
    win.answer(true);
    await again;
    await settle();
    expect(leafOrder(app.layout.root)).toEqual(['pane-1']);
    expect(app.panes.has('pane-2')).toBe(false);
    expect(closes()).toEqual(['pane-2']);
    expect(tree.calls).toContainEqual(['forget', 'pane-2']);
  });

  test('a pane that exits while the question is open is gone; yes then closes no other pane', async () => {
    const app = await started();
    await split(app, 'right');
    const asked = app.closePane();
    emitEvent('pty-exit', 'pane-2');
    await settle();
    expect(leafOrder(app.layout.root)).toEqual(['pane-1']);
    win.answer(true);
    await asked;
    await settle();
    expect(leafOrder(app.layout.root)).toEqual(['pane-1']);
    expect(closes()).toEqual(['pane-2']);
  });

  test('an exit of the focused pane focuses the first leaf of its sibling; an unknown id is ignored', async () => {
    const app = await started();
    await split(app, 'right');
    await split(app, 'down');
    app.focus('left');
    await split(app, 'down'); // pane-4 below pane-1, focused
    emitEvent('pty-exit', 'pane-4');
    await settle();
    expect(app.layout.focused).toBe('pane-1');
    app.focus('right');
    expect(app.layout.focused).toBe('pane-2');
    app.commit({ ...app.layout, focused: 'pane-1' });
    emitEvent('pty-exit', 'pane-1');
    await settle();
    expect(app.layout.focused).toBe('pane-2');
    const before = app.layout;
    emitEvent('pty-exit', 'pane-99');
    await settle();
    expect(app.layout).toBe(before);
    expect(closes()).toEqual(['pane-4', 'pane-1']);
  });

  test('a remote close needs no question; ids the window does not hold do nothing', async () => {
    const app = await started();
    await split(app, 'right');
    remote.deps.closePane('pane-9');
    remote.deps.closePane('pane-1');
    await settle();
    expect(win.questions).toEqual([]);
    expect(leafOrder(app.layout.root)).toEqual(['pane-2']);
    // The window's last pane is never closed from a phone: the window stays.
    remote.deps.closePane('pane-2');
    await settle();
    expect(leafOrder(app.layout.root)).toEqual(['pane-2']);
    expect(win.log).not.toContain('close request');
  });

  test('a backgrounded pane that exits or is closed remotely is ended and forgotten', async () => {
    const app = await started();
    for (let i = 0; i < 2; i++) {
      const hidden = await TerminalPane.create(defaultConfig(), {}, rig.deps);
      app.backgrounded.set(hidden.id!, { pane: hidden, since: 0 });
    }
    emitEvent('pty-exit', 'pane-2');
    remote.deps.closePane('pane-3');
    await settle();
    expect(app.backgrounded.size).toBe(0);
    expect(closes()).toEqual(['pane-2', 'pane-3']);
    expect(tree.calls).toEqual(expect.arrayContaining([['forget', 'pane-2'], ['forget', 'pane-3']]));
    expect(leafOrder(app.layout.root)).toEqual(['pane-1']);
    expect(win.questions).toEqual([]);
  });

  test('the last pane going with nothing backgrounded raises the window\'s close request', async () => {
    await started();
    emitEvent('pty-exit', 'pane-1');
    await settle();
    expect(win.log).toEqual(['close request', 'destroy']);
    expect(closes()).toEqual(['pane-1']);
  });
});

describe('closing the window', () => {
  test('ends the backgrounded panes, then the visible ones, each awaited, then destroys', async () => {
    const app = await started();
    await split(app, 'right');
    const hidden = await TerminalPane.create(defaultConfig(), {}, rig.deps);
    app.backgrounded.set(hidden.id!, { pane: hidden, since: 0 });
    heldCloses = [];
    const closing = win.closeCurrent();
    await settle();
    expect(closes()).toEqual(['pane-3']);
    heldCloses.shift()!(null);
    await settle();
    expect(closes()).toEqual(['pane-3', 'pane-1', 'pane-2']);
    expect(win.log).toEqual(['close request']);
    heldCloses.shift()!(null);
    await settle();
    expect(win.log).toEqual(['close request']);
    heldCloses.shift()!(null);
    await closing;
    expect(win.log).toEqual(['close request', 'destroy']);
    expect(app.panes.size + app.backgrounded.size).toBe(0);
    expect(panel.updates).toBeGreaterThan(0);
  });

  test('unsaved files: the count is asked about; no keeps the window, opens the editor and brings a pane back', async () => {
    const app = await started();
    editor.unsavedCount = 2;
    const first = win.closeCurrent();
    await settle();
    // A second request while the question is open asks nothing more.
    const second = win.closeCurrent();
    await settle();
    expect(win.questions).toEqual(['2 files have unsaved changes. Close anyway?']);
    win.answer(false);
    await Promise.all([first, second]);
    expect(win.log).toEqual(['close request', 'close request']);
    expect(editor.calls.at(-1)).toEqual(['open']);
    expect(app.closing).toBe(false);

    // With no pane left, no brings a new one.
    editor.unsavedCount = 1;
    emitEvent('pty-exit', 'pane-1');
    await settle();
    expect(win.questions.at(-1)).toBe('1 file has unsaved changes. Close anyway?');
    win.answer(false);
    await settle();
    expect(leafOrder(app.layout.root)).toEqual(['pane-2']);

    const last = win.closeCurrent();
    await settle();
    win.answer(true);
    await last;
    expect(win.log.at(-1)).toBe('destroy');
    expect(closes()).toEqual(['pane-1', 'pane-2']);
    // Once closing, a request passes straight through.
    await win.closeCurrent();
    expect(win.log.slice(-2)).toEqual(['close request', 'destroy']);
  });

  test('a split that completes after the window began closing ends its shell', async () => {
    const app = await started();
    heldSpawns = [];
    const late = app.splitInto('right');
    await settle();
    await win.closeCurrent();
    heldSpawns[0]('pane-late');
    await late;
    await settle();
    expect(app.panes.has('pane-late')).toBe(false);
    expect(closes()).toEqual(['pane-1', 'pane-late']);
  });
});

describe('remote control', () => {
  test('the roster lists visible panes in leaf order, then backgrounded ones; snapshots serve both', async () => {
    const app = await started();
    await split(app, 'right');
    app.move('left');
    const hidden = await TerminalPane.create(defaultConfig(), {}, rig.deps);
    app.backgrounded.set(hidden.id!, { pane: hidden, since: 0 });
    expect(remote.deps.panes().map((p) => [p.id, p.backgrounded])).toEqual([
      ['pane-2', false],
      ['pane-1', false],
      ['pane-3', true],
    ]);
    expect(remote.deps.focusedPaneId()).toBe('pane-2');
    expect(remote.deps.snapshot('pane-3')).toMatchObject({ cols: 80, rows: 24 });
    expect(remote.deps.snapshot('pane-9')).toBeNull();
    expect(remote.deps.eligibleAsTarget).toBeUndefined();
  });

  test('create_pane: no folder means the focused pane\'s, an empty one the home folder', async () => {
    const app = await started();
    app.panes.get('pane-1')!.currentCwd = '/here';
    remote.deps.createPane!(null);
    await settle();
    remote.deps.createPane!('');
    await settle();
    remote.deps.createPane!('/there');
    await settle();
    expect(spawnCwds()).toEqual([undefined, '/here', '', '/there']);
    expect(leafOrder(app.layout.root)).toHaveLength(4);
  });

  test('"reattach-pane" is taken for this window or no owner only', async () => {
    const app = await started();
    const taken: string[] = [];
    app.onReattach = (id) => taken.push(id);
    emitEvent('reattach-pane', { paneId: 'pane-5', owner: 'qm-win-x-0' });
    emitEvent('reattach-pane', { paneId: 'pane-6', owner: 'main' });
    emitEvent('reattach-pane', { paneId: 'pane-7', owner: null });
    emitEvent('reattach-pane', { paneId: 'pane-8', owner: '' });
    await settle();
    expect(taken).toEqual(['pane-6', 'pane-7', 'pane-8']);
  });
});

describe('commands', () => {
  let app: App;
  beforeEach(async () => {
    app = await started();
    app.panes.get('pane-1')!.currentCwd = '/projects/dir';
  });

  test.each([
    ['settings', 'settings'],
    ['  CONFIG now', 'settings'],
    ['reload', 'reload'],
    ['files', 'sidebar'],
    ['Tree', 'sidebar'],
    ['window', 'window'],
    ['new', 'window'],
    ['bg', 'background'],
    ['background', 'background'],
    ['edit', 'editor'],
    ['', null],
    ['rm -rf', null],
    ['settingsx', null],
    ['constructor', null],
    ['__proto__', null],
    ['toString', null],
  ])('"%s" → %s', async (text, effect) => {
    const seen: string[] = [];
    vi.spyOn(app, 'openSettings').mockImplementation(() => void seen.push('settings'));
    vi.spyOn(app, 'reloadConfig').mockImplementation(() => void seen.push('reload'));
    vi.spyOn(app, 'toggleSidebar').mockImplementation(() => void seen.push('sidebar'));
    vi.spyOn(app, 'newWindow').mockImplementation(() => void seen.push('window'));
    vi.spyOn(app, 'showBackground').mockImplementation(() => void seen.push('background'));
    vi.spyOn(app, 'toggleEditor').mockImplementation(() => void seen.push('editor'));
    app.onAppCommand(text);
    expect(seen).toEqual(effect === null ? [] : [effect]);
  });

  test.each([
    ['EDIT Notes.TXT', '/projects/dir/Notes.TXT'],
    ['edit my  file.txt', '/projects/dir/my  file.txt'],
    ['edit   spaced.txt  ', '/projects/dir/spaced.txt'],
    ['edit /etc/hosts', '/etc/hosts'],
    ['edit C:\\x\\y.txt', 'C:\\x\\y.txt'],
  ])('"%s" opens %s', (text, path) => {
    app.onAppCommand(text);
    expect(editor.calls.at(-1)).toEqual(['openFile', path]);
  });

  test('edit resolves against the focused pane even when another sent it; without a folder the name is used as given', async () => {
    await split(app, 'right');
    app.panes.get('pane-2')!.currentCwd = '/two';
    app.panes.get('pane-1')!.onAppCommand!('edit a.txt');
    expect(editor.calls.at(-1)).toEqual(['openFile', '/two/a.txt']);
    for (const cwd of [null, '']) {
      app.panes.get('pane-2')!.currentCwd = cwd;
      app.onEditCommand('b.txt');
      expect(editor.calls.at(-1)).toEqual(['openFile', 'b.txt']);
    }
  });

  test('"window" from a pane opens one window per pane per two seconds', async () => {
    await split(app, 'right');
    const [one, two] = [app.panes.get('pane-1')!, app.panes.get('pane-2')!];
    one.onAppCommand!('window');
    one.onAppCommand!('NEW');
    two.onAppCommand!('window');
    await settle();
    expect(win.created).toHaveLength(2);
    clock += 1999;
    one.onAppCommand!('window');
    await settle();
    expect(win.created).toHaveLength(2);
    clock += 1;
    one.onAppCommand!('new');
    await settle();
    expect(win.created).toHaveLength(3);
    // Other words are not limited.
    one.onAppCommand!('settings');
    one.onAppCommand!('settings');
    expect(settingsWindow.opened).toEqual([undefined, undefined]);
  });

  test('a new window starts in the focused pane\'s folder, with the window sizes', async () => {
    app.newWindow();
    app.panes.get('pane-1')!.currentCwd = null;
    app.newWindow();
    await settle();
    const [[label, options], [, plain]] = win.created;
    expect(label).toMatch(/^qm-win-[0-9a-z]+-\d+$/);
    expect(options).toEqual({ url: 'index.html?cwd=%2Fprojects%2Fdir', title: 'Quillmere', width: 1024, height: 680, minWidth: 480, minHeight: 320 });
    expect(plain.url).toBe('index.html');
  });

  test('zoom: steps of one, held within 6..48, reset to the size the settings hold; panes and editor follow', async () => {
    const settings = defaultSettings();
    settings.display.fontSize = 16;
    app.onSettingsChanged(settings);
    const pane = app.panes.get('pane-1')!;
    app.zoomIn();
    expect([app.fontSize, pane.term.options.fontSize, editor.calls.at(-1)]).toEqual([17, 17, ['font', 17]]);
    app.zoomReset();
    expect([app.fontSize, pane.term.options.fontSize, editor.calls.at(-1)]).toEqual([16, 16, ['font', 16]]);
    for (let i = 0; i < 50; i++) app.zoomIn();
    expect(app.fontSize).toBe(48);
    for (let i = 0; i < 50; i++) app.zoomOut();
    expect(app.fontSize).toBe(6);
    app.applyFontSize(9.5);
    expect(app.fontSize).toBe(10);
    app.applyFontSize(Number.NaN);
    expect(app.fontSize).toBe(10);
    // A pane made while zoomed takes the zoomed size.
    await split(app, 'right');
    expect(app.panes.get('pane-2')!.term.options.fontSize).toBe(10);
  });

  test('a settings change is saved and applied, ending the zoom', () => {
    app.zoomIn();
    const settings = defaultSettings();
    settings.aliases = [{ name: 'll', command: 'ls -l' }];
    settings.display.bg = '#123456';
    app.onSettingsChanged(settings);
    expect(app.fontSize).toBe(14);
    expect(app.panes.get('pane-1')!.term.options.fontSize).toBe(14);
    expect(JSON.parse(localStorage.getItem('quillmere.settings')!).aliases).toEqual(settings.aliases);
    expect(document.documentElement.style.getPropertyValue('--bg')).toBe('#123456');
    expect(app.settings).toBe(settings);
  });

  test('toggleSidebar three times: open and focus, close and refocus the terminal, open again', () => {
    const focus = vi.spyOn(app.panes.get('pane-1')!, 'focus');
    app.toggleSidebar();
    app.toggleSidebar();
    expect(focus).toHaveBeenCalledTimes(1);
    app.toggleSidebar();
    expect(tree.calls.filter((c) => c[0] !== 'follow')).toEqual([['open', 'pane-1', '/projects/dir'], ['close'], ['open', 'pane-1', '/projects/dir']]);
    // Open but not focused: only the focus moves.
    tree.isFocused = false;
    app.toggleSidebar();
    expect(tree.calls.at(-1)).toEqual(['focus']);
    expect(tree.isOpen).toBe(true);
  });

  test('toggleEditor with no file shows the editor and sends the focus to the sidebar', () => {
    app.toggleEditor();
    expect(editor.calls.at(-1)).toEqual(['open']);
    expect(tree.calls.at(-1)).toEqual(['open', 'pane-1', '/projects/dir']);
    // Open but not focused: it takes the focus; focused: it closes.
    editor.isFocused = false;
    app.toggleEditor();
    expect(editor.calls.at(-1)).toEqual(['focus']);
    app.toggleEditor();
    expect(editor.calls.at(-1)).toEqual(['close']);
  });

  test('reload gives the key map a fresh configuration, cancelling a pending prefix', () => {
    press(document.body, 'a', { ctrlKey: true });
    expect(app.keymap.isInPrefix).toBe(true);
    app.reloadConfig();
    expect(app.keymap.isInPrefix).toBe(false);
  });

  test.each([
    [null, null],
    ['', null],
    ['/tmp/plain.txt', '/tmp/plain.txt'],
    ["/tmp/it's here.txt", "'/tmp/it'\\''s here.txt'"],
    ['/tmp/\u0015evil\rname', null],
  ])('the file dialog picking %j types %j', async (picked, typed) => {
    host.answer = (cmd) => (cmd === 'pick_file' ? picked : null);
    await app.openFileDialog();
    await settle();
    expect(writes().map(([, d]) => Buffer.from(d).toString())).toEqual(typed === null ? [] : [typed]);
  });

  test('a failing file dialog types nothing', async () => {
    host.answer = (cmd) => (cmd === 'pick_file' ? { reject: 'no dialog' } : null);
    await app.openFileDialog();
    expect(writes()).toEqual([]);
  });

  test('the sidebar\'s insert and change-folder refuse names with control characters', async () => {
    treeDeps.onInsertPath('/a b/c');
    treeDeps.onChangeDir('/x y');
    treeDeps.onInsertPath('/bad\nname');
    treeDeps.onChangeDir('/bad\u0003dir');
    await settle();
    // No prompt was reported, so the cd is typed without Enter.
    expect(writes().map(([, d]) => Buffer.from(d).toString())).toEqual(["'/a b/c'", "cd '/x y'"]);
  });

  test('the sidebar\'s change-folder runs only the cd: with Enter on an empty line, after Ctrl+C on a typed one, never after a line was sent', async () => {
    const pane = app.panes.get('pane-1')!;
    const typed = (): string[] => writes().map(([, d]) => Buffer.from(d).toString());
    const cd = async (dir: string): Promise<void> => {
      treeDeps.onChangeDir(dir);
      await settle();
    };

    pane.promptLine.onPrompt();
    await cd('/a');
    expect(typed()).toEqual(["cd /a\r"]);

    pane.promptLine.onPrompt();
    pane.sendText('echo PENDING ');
    await cd('/b');
    expect(typed().slice(1)).toEqual(['echo PENDING ', '\u0003']);
    pane.promptLine.onPrompt(); // the prompt that follows the Ctrl+C
    await settle();
    expect(typed().slice(3)).toEqual(["cd /b\r"]);

    // A line sent and not yet followed by a prompt: a program may be reading.
    pane.sendText('cat\r');
    await cd('/c');
    expect(typed().slice(5)).toEqual(['cd /c']);
  });

  test('a cd whose Ctrl+C brings no prompt within its wait is typed without Enter', async () => {
    const pane = app.panes.get('pane-1')!;
    pane.promptLine.onPrompt();
    pane.sendText('rm -rf ');
    vi.useFakeTimers();
    try {
      treeDeps.onChangeDir('/d');
      await vi.advanceTimersByTimeAsync(3000);
    } finally {
      vi.useRealTimers();
    }
    await settle();
    expect(writes().map(([, d]) => Buffer.from(d).toString())).toEqual(['rm -rf ', '\u0003', 'cd /d']);
  });
});

