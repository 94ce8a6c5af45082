// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// jsdom has no canvas; the terminal modules probe one when they load.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
});

import { flush, headlessRig, screenText, type HeadlessRig } from '../core/headlessRig';
import { defaultConfig, defaultSettings } from '../model/settings';
import { FakeHost } from '../host/fakeHost';
import { DetachedPaneWindow } from './detachedWindow';
import { FakeCore, FakeRemote, FakeSettingsWindow, FakeWindow, prefixThen, press, settle } from './windowFakes';

let host: FakeHost;
let rig: HeadlessRig;
let core: FakeCore;
let win: FakeWindow;
let remote: FakeRemote;
let settingsWindow: FakeSettingsWindow;
let clock: number;
let made: DetachedPaneWindow[];

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>';
  host = new FakeHost().install();
  rig = headlessRig();
  core = new FakeCore(host);
  core.running.add('pane-3');
  win = new FakeWindow();
  win.labelText = 'detached-pane-3-0';
  win.existing.add('main');
  clock = 50_000;
  made = [];
});

afterEach(() => {
  for (const d of made) document.removeEventListener('keydown', d.onKeyDown, true);
});

function make(owner: string | null = 'main'): DetachedPaneWindow {
  const d = new DetachedPaneWindow(document.getElementById('app')!, defaultConfig(), defaultSettings(), 'pane-3', owner, {
    window: win,
    pane: rig.deps,
    now: () => clock,
    pieces: {
      remoteBridge: (deps) => (remote = new FakeRemote(deps)),
      settingsWindow: (deps) => (settingsWindow = new FakeSettingsWindow(deps)),
    },
  });
  made.push(d);
  return d;
}

async function started(owner: string | null = 'main'): Promise<DetachedPaneWindow> {
  const d = make(owner);
  await d.start();
  return d;
}

const text = (bytes: unknown): string => Buffer.from(bytes as number[]).toString();

describe('starting', () => {
  test('takes the stashed screen, attaches, and shows the pane filling the window, focused', async () => {
    core.handoff.set('pane-3', 'carried over\r\n');
    const d = await started();
    expect(core.paneIds('take_handoff')).toEqual(['pane-3']);
    expect(core.paneIds('attach_pty')).toEqual(['pane-3']);
    const pane = d.pane!;
    await flush(pane.term);
    expect(screenText(pane.term)).toEqual(['carried over']);
    const app = document.getElementById('app')!;
    expect([...app.children]).toEqual([remote.indicator, pane.el]);
    expect(pane.el.style.cssText).toBe('position: absolute; left: 0px; top: 0px; width: 100%; height: 100%;');
    expect(pane.el.classList.contains('focused')).toBe(true);
    expect(host.calls('plugin:event|listen').map((a) => a.event)).toEqual(['pty-exit']);
    // Its output arrives and its keys go out.
    core.output('pane-3', 'live\r\n');
    await settle();
    await flush(pane.term);
    expect(screenText(pane.term)).toEqual(['carried over', 'live']);
    pane.sendText('x');
    await settle();
    expect(host.calls('write_pty')).toEqual([{ paneId: 'pane-3', data: [120] }]);
  });

  test('publishes one pane, focused, never a target; snapshots serve only that pane', async () => {
    const d = make();
    expect(remote.deps.panes()).toEqual([]);
    expect(remote.deps.focusedPaneId()).toBe('pane-3');
    expect(remote.deps.snapshot('pane-3')).toBeNull();
    await d.start();
    expect(remote.publishes).toBe(1);
    expect(remote.deps.windowLabel).toBe('detached-pane-3-0');
    expect(remote.deps.eligibleAsTarget).toBe(false);
    expect(remote.deps.createPane).toBeUndefined();
    expect(remote.deps.panes()).toMatchObject([{ id: 'pane-3', backgrounded: false, cols: 80, rows: 24 }]);
    expect(remote.deps.snapshot('pane-3')).toMatchObject({ cols: 80, rows: 24 });
    expect(remote.deps.snapshot('pane-1')).toBeNull();
  });

  test('no stashed screen starts empty; a zoom pressed before the pane arrived applies once it is shown', async () => {
    let answerAttach!: (v: unknown) => void;
    core.overrides.set('attach_pty', () => new Promise((r) => (answerAttach = r)));
    const d = make();
    const starting = d.start();
    await settle();
    press(document.body, '=', { ctrlKey: true });
    press(document.body, '=', { ctrlKey: true });
    answerAttach(null);
    await starting;
    expect(d.fontSize).toBe(16);
    expect(d.pane!.term.options.fontSize).toBe(16);
    expect(screenText(d.pane!.term)).toEqual([]);
  });

  test('a pane that has ended meanwhile ("pane not found") makes the window close itself, ending nothing else', async () => {
    core.running.delete('pane-3');
    const d = make();
    await expect(d.start()).rejects.toBe('pane not found: pane-3');
    await settle();
    expect(win.log).toEqual(['close request', 'destroy']);
    expect(core.paneIds('close_pty')).toEqual(['pane-3']);
    expect(d.pane).toBeNull();
  });

  test('any other failure leaves the window open and empty; closing it still ends the pane', async () => {
    core.overrides.set('take_handoff', () => ({ reject: 'state lock poisoned' }));
    const d = make();
    await expect(d.start()).rejects.toBe('state lock poisoned');
    await settle();
    expect(win.log).toEqual([]);
    expect(d.pane).toBeNull();
    await win.closeCurrent();
    expect(win.log).toEqual(['close request', 'destroy']);
    expect(core.paneIds('close_pty')).toEqual(['pane-3']);
  });
});

describe('handing the pane back', () => {
  test('prefix then d: the screen is stashed, "reattach-pane" goes to every window, the widget goes, the window is destroyed', async () => {
    core.handoff.set('pane-3', 'shown here\r\n');
    const d = await started('qm-win-k-0');
    win.existing.add('qm-win-k-0');
    const pane = d.pane!;
    await flush(pane.term);
    prefixThen('d');
    await settle();
    expect(host.calls('stash_handoff')).toHaveLength(1);
    expect(host.calls('stash_handoff')[0]).toMatchObject({ paneId: 'pane-3' });
    expect(core.handoff.get('pane-3')).toContain('shown here');
    expect(host.calls('plugin:event|emit')).toEqual([{ event: 'reattach-pane', payload: { paneId: 'pane-3', owner: 'qm-win-k-0' } }]);
    expect(pane.disposed).toBe(true);
    expect(win.log).toEqual(['destroy']);
    expect(core.paneIds('close_pty')).toEqual([]);
    // The close request the host may still raise passes without ending the pane.
    await win.closeCurrent();
    expect(core.paneIds('close_pty')).toEqual([]);
  });

  test('a second reattach while the first runs is ignored', async () => {
    const d = await started();
    let answerStash!: (v: unknown) => void;
    core.overrides.set('stash_handoff', () => new Promise((r) => (answerStash = r)));
    d.reattach();
    await settle();
    d.reattach();
    prefixThen('d');
    await settle();
    answerStash(null);
    await settle();
    expect(host.calls('stash_handoff')).toHaveLength(1);
    expect(host.calls('plugin:event|emit')).toHaveLength(1);
  });

  test.each([
    ['no owner', null],
    ['an empty owner', ''],
    ['an owner no window carries', 'qm-win-gone-0'],
  ])('with %s nothing happens: the pane stays and works, and reattaching is cleared', async (_what, owner) => {
    const d = await started(owner);
    const pane = d.pane!;
    d.reattach();
    await settle();
    expect(d.reattaching).toBe(false);
    expect(host.calls('stash_handoff')).toEqual([]);
    expect(host.calls('plugin:event|emit')).toEqual([]);
    expect(win.log).toEqual([]);
    expect(d.pane).toBe(pane);
    expect(pane.disposed).toBe(false);
    // And it still ends as a detached window does.
    await win.closeCurrent();
    expect(core.paneIds('close_pty')).toEqual(['pane-3']);
  });

  test.each(['stash_handoff', 'plugin:event|emit'])('a failure of %s keeps the pane here, and it may try again', async (failing) => {
    const d = await started();
    core.overrides.set(failing, () => ({ reject: 'state lock poisoned' }));
    d.reattach();
    await settle();
    expect([d.reattaching, d.pane!.disposed, win.log]).toEqual([false, false, []]);
    core.overrides.delete(failing);
    d.reattach();
    await settle();
    expect(win.log).toEqual(['destroy']);
  });

  test('a shell that ends while the pane goes back is left to the owner; one that ends while it stays here ends the window', async () => {
    const d = await started();
    let answerEmit!: (v: unknown) => void;
    core.overrides.set('plugin:event|emit', () => new Promise((r) => (answerEmit = r)));
    d.reattach();
    await settle();
    core.emit('pty-exit', 'pane-3');
    await settle();
    expect(core.paneIds('close_pty')).toEqual([]);
    answerEmit(null);
    await settle();
    expect(core.paneIds('close_pty')).toEqual([]);
    expect(win.log).toEqual(['destroy']);

    // Again, with the hand-back failing this time.
    win.log = [];
    const e = await started();
    core.overrides.set('plugin:event|emit', () => new Promise((r) => (answerEmit = r)));
    e.reattach();
    await settle();
    core.emit('pty-exit', 'pane-3');
    await settle();
    answerEmit({ reject: 'no' });
    await settle();
    expect(core.paneIds('close_pty')).toEqual(['pane-3']);
    expect(win.log).toContain('destroy');
  });
});

describe('closing', () => {
  test('the close request ends the pane, waits for it, then destroys the window', async () => {
    await started();
    let answerClose!: (v: unknown) => void;
    core.overrides.set('close_pty', () => new Promise((r) => (answerClose = r)));
    const closing = win.closeCurrent();
    await settle();
    expect(core.paneIds('close_pty')).toEqual(['pane-3']);
    expect(win.log).toEqual(['close request']);
    answerClose({ reject: 'state lock poisoned' });
    await closing;
    expect(win.log).toEqual(['close request', 'destroy']);
    // Once closing, a further request passes straight through.
    await win.closeCurrent();
    expect(core.paneIds('close_pty')).toEqual(['pane-3']);
  });

  test('"Close this terminal?": no leaves everything; yes ends the pane and the window', async () => {
    await started();
    prefixThen('x');
    await settle();
    expect(win.questions).toEqual(['Close this terminal?']);
    win.answer(false);
    await settle();
    expect([win.log, core.paneIds('close_pty')]).toEqual([[], []]);
    prefixThen('x');
    await settle();
    win.answer(true);
    await settle();
    expect(win.log).toEqual(['close request', 'destroy']);
    expect(core.paneIds('close_pty')).toEqual(['pane-3']);
    expect(host.calls('plugin:event|emit')).toEqual([]);
  });

  test('a remote close of this pane closes without a question; another id does nothing', async () => {
    await started();
    remote.deps.closePane('pane-1');
    await settle();
    expect(win.log).toEqual([]);
    remote.deps.closePane('pane-3');
    await settle();
    expect(win.questions).toEqual([]);
    expect(win.log).toEqual(['close request', 'destroy']);
    expect(core.paneIds('close_pty')).toEqual(['pane-3']);
  });

  test('the shell\'s exit ends the pane in the core and destroys the window; other panes\' exits are ignored', async () => {
    await started();
    core.emit('pty-exit', 'pane-1');
    await settle();
    expect(win.log).toEqual([]);
    core.emit('pty-exit', 'pane-3');
    await settle();
    expect(core.paneIds('close_pty')).toEqual(['pane-3']);
    expect(win.log).toEqual(['destroy']);
  });
});

describe('keys and commands', () => {
  test('the key map binds d to reattach, and the settings list shows it so', async () => {
    const d = make();
    expect(d.keymapConfig().prefixBindings.d).toBe('reattach_pane');
    expect(settingsWindow.deps.keymap.prefixBindings.d).toBe('reattach_pane');
    expect(settingsWindow.deps.actionInfo.reattach_pane.label).toBe('Reattach pane to the main window');
    expect(settingsWindow.deps.keymap.prefix).toBe('C-a');
  });

  test('layout, sidebar, editor and background actions do nothing; the prefix twice goes to the pane', async () => {
    await started();
    for (const key of ['\\', '-', 'b', 'B', 'z', 'e', 'E', 'h', 'o', 'H']) prefixThen(key, { shiftKey: key === key.toUpperCase() && key !== key.toLowerCase() });
    press(document.body, 'a', { ctrlKey: true });
    press(document.body, 'a', { ctrlKey: true });
    await settle();
    expect(host.calls('spawn_pty')).toEqual([]);
    expect(host.calls('write_pty')).toEqual([{ paneId: 'pane-3', data: [1] }]);
    expect(document.querySelector('.qm-overlay')).toBeNull();
    expect(win.log).toEqual([]);
  });

  test('with the settings open only Escape is acted on; an open pairing prompt comes first', async () => {
    const d = await started();
    d.openSettings();
    const e = press(document.body, 'a', { ctrlKey: true });
    expect(e.defaultPrevented).toBe(false);
    expect(d.keymap.isInPrefix).toBe(false);
    press(document.body, 'Escape');
    expect(settingsWindow.isOpen).toBe(false);
    remote.isPromptOpen = true;
    expect(press(document.body, 'y').defaultPrevented).toBe(true);
    expect(d.keymap.isInPrefix).toBe(false);
  });

  test.each([
    ['settings', 'settings'],
    ['CONFIG', 'settings'],
    ['reload', 'reload'],
    ['window', 'window'],
    ['new', 'window'],
    ['files', null],
    ['tree', null],
    ['edit a.txt', null],
    ['bg', null],
    ['background', null],
    ['', null],
  ])('the shell\'s "%s" → %s', async (command, effect) => {
    const d = await started();
    const seen: string[] = [];
    vi.spyOn(d, 'openSettings').mockImplementation(() => void seen.push('settings'));
    vi.spyOn(d, 'reloadConfig').mockImplementation(() => void seen.push('reload'));
    vi.spyOn(d, 'newWindow').mockImplementation(() => void seen.push('window'));
    d.pane!.onAppCommand!(command);
    expect(seen).toEqual(effect === null ? [] : [effect]);
  });

  test('"window" from the shell opens one window per two seconds, in the pane\'s folder', async () => {
    const d = await started();
    d.pane!.currentCwd = '/w d';
    d.pane!.onAppCommand!('window');
    d.pane!.onAppCommand!('new');
    await settle();
    expect(win.created.map(([, o]) => o.url)).toEqual(['index.html?cwd=%2Fw%20d']);
    clock += 1999;
    d.pane!.onAppCommand!('window');
    await settle();
    expect(win.created).toHaveLength(1);
    clock += 1;
    d.pane!.currentCwd = null;
    d.pane!.onAppCommand!('window');
    await settle();
    expect(win.created.map(([, o]) => o.url)).toEqual(['index.html?cwd=%2Fw%20d', 'index.html']);
  });

  test.each([
    [null, null],
    ['/tmp/plain.txt', '/tmp/plain.txt'],
    ['/tmp/a b', "'/tmp/a b'"],
    ['/tmp/\u0015evil\rname', null],
  ])('the file dialog picking %j types %j', async (picked, typed) => {
    const d = await started();
    core.overrides.set('pick_file', () => picked);
    await d.openFileDialog();
    await settle();
    expect(host.calls('write_pty').map((a) => text(a.data))).toEqual(typed === null ? [] : [typed]);
  });

  test('zoom steps of one within 6..48, reset to the size the settings hold; a settings change ends the zoom', async () => {
    const settings = defaultSettings();
    settings.display.fontSize = 16;
    const d = await started();
    d.onSettingsChanged(settings);
    expect([d.fontSize, d.pane!.term.options.fontSize]).toEqual([16, 16]);
    d.zoomIn();
    expect(d.pane!.term.options.fontSize).toBe(17);
    d.zoomReset();
    expect([d.fontSize, d.pane!.term.options.fontSize]).toEqual([16, 16]);
    for (let i = 0; i < 50; i++) d.zoomIn();
    expect(d.fontSize).toBe(48);
    for (let i = 0; i < 50; i++) d.zoomOut();
    expect(d.fontSize).toBe(6);
    d.onSettingsChanged(settings);
    expect(d.pane!.term.options.fontSize).toBe(16);
    expect(JSON.parse(localStorage.getItem('quillmere.settings')!).display.fontSize).toBe(16);
  });
});
