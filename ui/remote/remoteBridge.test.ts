// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// jsdom has no canvas; the terminal modules probe one when they load.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
});

import type { PublishedPane, RemoteStatus, SessionInfo } from '../core/types';
import { FakeHost } from '../host/fakeHost';
import type { RemoteBridgeDeps } from '../windows/pieces';
import { FakeCore } from '../windows/windowFakes';
import { RemoteBridge } from './remoteBridge';

let host: FakeHost;
let core: FakeCore;
let bridges: RemoteBridge[];

const flush = (): Promise<void> => vi.advanceTimersByTimeAsync(0).then(() => undefined);
const after = (ms: number): Promise<void> => vi.advanceTimersByTimeAsync(ms).then(() => undefined);

function session(id: number): SessionInfo {
  return { id, deviceId: `d${id}`, deviceName: `phone ${id}`, address: '10.0.0.9', connectedAt: 1 };
}

function status(over: Partial<RemoteStatus> = {}): RemoteStatus {
  return {
    enabled: true,
    bind: 'lan',
    allowResize: true,
    port: 8765,
    host: '192.168.1.20',
    hostName: 'desk',
    fingerprint: null,
    sessions: [],
    devices: [],
    pairing: null,
    ...over,
  };
}

const pane = (id: string): PublishedPane => ({
  id,
  title: null,
  cwd: null,
  cols: 80,
  rows: 24,
  preview: '',
  backgrounded: false,
});

interface Rig {
  bridge: RemoteBridge;
  roster: PublishedPane[];
  calls: unknown[][];
}

async function started(over: Partial<RemoteBridgeDeps> = {}, label = 'main'): Promise<Rig> {
  const rig: Rig = { bridge: null!, roster: [pane('pane-1')], calls: [] };
  rig.bridge = new RemoteBridge({
    windowLabel: label,
    panes: () => rig.roster,
    focusedPaneId: () => 'pane-1',
    snapshot: (id) => (id === 'pane-1' ? { serialized: 'screen', cols: 100, rows: 30 } : null),
    createPane: (cwd) => {
      rig.calls.push(['create', cwd]);
      return Promise.resolve(`pane-new-${rig.calls.length}`);
    },
    closePane: (id) => rig.calls.push(['close', id]),
    onIndicatorClick: () => rig.calls.push(['indicator']),
    onPromptClosed: () => rig.calls.push(['promptClosed']),
    ...over,
  });
  bridges.push(rig.bridge);
  await rig.bridge.start();
  await flush();
  return rig;
}

const published = (): Record<string, unknown>[] =>
  host.calls('publish_panes').map((a) => a.snapshot as Record<string, unknown>);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
  document.body.innerHTML = '';
  host = new FakeHost().install();
  core = new FakeCore(host);
  core.overrides.set('remote_status', () => status({ enabled: false }));
  bridges = [];
});

afterEach(() => {
  for (const b of bridges) b.handleKey(new KeyboardEvent('keydown', { key: 'Escape' }));
  vi.useRealTimers();
});

describe('publishing', () => {
  test('nothing is published before a status says on, then at once on the switch-on', async () => {
    core.overrides.set('remote_status', () => ({ reject: 'remote control: down' }));
    const { bridge } = await started();
    expect(bridge.isEnabled).toBe(false);
    bridge.publish();
    await after(1000);
    expect(published()).toEqual([]);
    expect(bridge.indicator.style.display).toBe('none');

    // An enable is seen as off, then on: the "on" publishes without the debounce.
    core.emit('remote-status-changed', status({ enabled: false }));
    await after(1000);
    expect(published()).toEqual([]);
    core.emit('remote-status-changed', status());
    await flush();
    expect(published()).toEqual([
      { windowLabel: 'main', focusedAt: 1_700_000_000_000, focusedPaneId: 'pane-1', panes: [pane('pane-1')] },
    ]);
  });

  test('a status read at start that finds it on publishes at once', async () => {
    core.overrides.set('remote_status', () => status());
    await started();
    expect(published()).toHaveLength(1);
  });

  test('a burst of calls is one publication 150 ms after the last, with the roster of that moment', async () => {
    core.overrides.set('remote_status', () => status());
    const rig = await started();
    const before = published().length;
    for (let i = 0; i < 10; i++) {
      rig.bridge.publish();
      await after(50);
    }
    rig.roster = [pane('pane-1'), pane('pane-2')];
    await after(99);
    expect(published()).toHaveLength(before);
    await after(1);
    expect(published()).toHaveLength(before + 1);
    expect(published().at(-1)!.panes).toEqual([pane('pane-1'), pane('pane-2')]);
    await after(2000);
    expect(published()).toHaveLength(before + 1);
  });

  test('the 2 s refresh runs while on with sessions, and never while off', async () => {
    await started();
    const count = (): number => published().length;

    core.emit('remote-status-changed', status({ sessions: [session(1)] }));
    await after(150);
    let n = count();
    await after(6000);
    expect(count()).toBe(n + 3);

    core.emit('remote-status-changed', status({ sessions: [] }));
    await after(150);
    n = count();
    await after(6000);
    expect(count()).toBe(n);

    core.emit('remote-status-changed', status({ sessions: [session(2)] }));
    await after(150);
    n = count();
    await after(2000);
    expect(count()).toBe(n + 1);

    // Off with sessions still listed (a stale status): nothing at all.
    core.emit('remote-status-changed', status({ enabled: false, sessions: [session(2)] }));
    n = count();
    await after(6000);
    expect(count()).toBe(n);
  });

  test('a window focus stamps the time and publishes; a detached window always says 0', async () => {
    core.overrides.set('remote_status', () => status());
    await started();
    vi.setSystemTime(1_700_000_050_000);
    window.dispatchEvent(new Event('focus'));
    await after(150);
    expect(published().at(-1)!.focusedAt).toBe(1_700_000_050_000);

    host.posted = [];
    await started({ eligibleAsTarget: false, createPane: undefined }, 'detached-pane-1-0');
    window.dispatchEvent(new Event('focus'));
    await after(150);
    const detached = published().filter((p) => p.windowLabel === 'detached-pane-1-0');
    expect(detached.length).toBeGreaterThan(0);
    expect(detached.every((p) => p.focusedAt === 0)).toBe(true);
  });
});

describe('indicator', () => {
  test.each([
    [0, '◌ remote', false, 'Remote control is on — 192.168.1.20:8765'],
    [1, '◉ remote · 1', true, '1 device connected — 192.168.1.20:8765'],
    [2, '◉ remote · 2', true, '2 devices connected — 192.168.1.20:8765'],
  ])('%i sessions', async (n, text, live, title) => {
    const rig = await started();
    core.emit('remote-status-changed', status({ sessions: Array.from({ length: n }, (_, i) => session(i + 1)) }));
    const el = rig.bridge.indicator;
    expect([el.style.display, el.textContent, el.classList.contains('live'), el.title]).toEqual([
      'block',
      text,
      live,
      title,
    ]);
    el.click();
    expect(rig.calls).toEqual([['indicator']]);
    core.emit('remote-status-changed', status({ enabled: false }));
    expect(el.style.display).toBe('none');
  });

  test('no host yet: the tooltip leaves it empty', async () => {
    const rig = await started();
    core.emit('remote-status-changed', status({ host: null, port: 9000 }));
    expect(rig.bridge.indicator.title).toBe('Remote control is on — :9000');
  });
});

describe('requests addressed to windows', () => {
  test('snapshots and actions for this window are served; other windows’ are ignored', async () => {
    core.overrides.set('remote_status', () => status());
    const rig = await started();
    const before = published().length;

    core.emit('remote-snapshot-request', { windowLabel: 'qm-win-2', requestId: 7, paneId: 'pane-1' });
    core.emit('remote-action', { windowLabel: 'qm-win-2', action: 'create_pane', paneId: null, cwd: null });
    await after(500);
    expect(host.calls('provide_snapshot')).toEqual([]);
    expect(rig.calls).toEqual([]);
    expect(published()).toHaveLength(before);

    core.emit('remote-snapshot-request', { windowLabel: 'main', requestId: 8, paneId: 'pane-1' });
    core.emit('remote-snapshot-request', { windowLabel: 'main', requestId: 9, paneId: 'pane-77' });
    expect(host.calls('provide_snapshot')).toEqual([
      { requestId: 8, paneId: 'pane-1', serialized: 'screen', cols: 100, rows: 30 },
      { requestId: 9, paneId: 'pane-77', serialized: '', cols: 0, rows: 0 },
    ]);

    core.emit('remote-action', { windowLabel: 'main', action: 'create_pane', paneId: null, cwd: null });
    core.emit('remote-action', { windowLabel: 'main', action: 'create_pane', paneId: null, cwd: '/srv' });
    core.emit('remote-action', { windowLabel: 'main', action: 'close_pane', paneId: 'pane-1', cwd: null });
    core.emit('remote-action', { windowLabel: 'main', action: 'close_pane', paneId: null, cwd: null });
    core.emit('remote-action', { windowLabel: 'main', action: 'reboot', paneId: 'pane-1', cwd: null });
    expect(rig.calls).toEqual([
      ['create', null],
      ['create', '/srv'],
      ['close', 'pane-1'],
    ]);
    await after(150);
    expect(published()).toHaveLength(before + 1);
  });

  test('"create_pane" is answered with the pane made for it, or null; a pane nobody waits for is closed again', async () => {
    core.overrides.set('remote_status', () => status());
    const answers: boolean[] = [true, false];
    core.overrides.set('remote_pane_created', () => answers.shift() ?? true);
    const rig = await started();
    core.emit('remote-action', { windowLabel: 'main', action: 'create_pane', paneId: null, cwd: null, requestId: 41 });
    await flush();
    core.emit('remote-action', { windowLabel: 'main', action: 'create_pane', paneId: null, cwd: '/x', requestId: 42 });
    await flush();
    expect(host.calls('remote_pane_created')).toEqual([
      { requestId: 41, paneId: 'pane-new-1' },
      { requestId: 42, paneId: 'pane-new-2' },
    ]);
    // The second request had given up: its pane goes again.
    expect(rig.calls).toEqual([
      ['create', null],
      ['create', '/x'],
      ['close', 'pane-new-2'],
    ]);

    const failing = await started({ createPane: () => Promise.resolve(null) }, 'qm-win-5');
    core.emit('remote-action', { windowLabel: 'qm-win-5', action: 'create_pane', paneId: null, cwd: null, requestId: 43 });
    await flush();
    expect(host.calls('remote_pane_created').at(-1)).toEqual({ requestId: 43, paneId: null });
    expect(failing.calls).toEqual([]);
  });

  test('a window without createPane only publishes on "create_pane"', async () => {
    core.overrides.set('remote_status', () => status());
    const rig = await started({ createPane: undefined, eligibleAsTarget: false }, 'detached-pane-3-0');
    const before = published().length;
    core.emit('remote-action', { windowLabel: 'detached-pane-3-0', action: 'create_pane', paneId: null, cwd: null });
    await after(150);
    expect(rig.calls).toEqual([]);
    expect(published()).toHaveLength(before + 1);
    expect(published().at(-1)!.focusedAt).toBe(0);
  });
});

describe('pane sizes set by a phone', () => {
  test('the window that holds the pane shows the phone\'s grid, and fits the pane again when the phone lets go', async () => {
    core.overrides.set('remote_status', () => status());
    const sized: unknown[][] = [];
    const held = {
      followShellSize: (cols: number, rows: number) => sized.push(['follow', cols, rows]),
      refit: () => sized.push(['refit']),
    };
    await started({ pane: (id) => (id === 'pane-1' ? held : null) });
    const before = published().length;
    core.emit('remote-pane-resized', { paneId: 'pane-7', cols: 40, rows: 12 });
    core.emit('remote-pane-released', { paneId: 'pane-7' });
    await after(150);
    expect(sized).toEqual([]);
    expect(published()).toHaveLength(before);

    core.emit('remote-pane-resized', { paneId: 'pane-1', cols: 40, rows: 12 });
    core.emit('remote-pane-released', { paneId: 'pane-1' });
    expect(sized).toEqual([['follow', 40, 12], ['refit']]);
    // The roster carries the new grid.
    await after(150);
    expect(published()).toHaveLength(before + 1);
  });
});

describe('pairing prompt', () => {
  const request = (requestId: number, deviceName = 'Pixel 8') => ({
    requestId,
    deviceName,
    platform: 'android',
    address: '10.0.0.9',
  });
  const key = (bridge: RemoteBridge, k: string): boolean => bridge.handleKey(new KeyboardEvent('keydown', { key: k }));
  const answers = (): unknown[] => host.calls('remote_pairing_respond');

  test('the prompt names the phone and focuses Deny; the name is text, never markup', async () => {
    const rig = await started();
    core.emit('remote-pairing-request', request(4, '<b>x</b>'));
    expect(rig.bridge.isPromptOpen).toBe(true);
    const overlay = document.querySelector('.qm-overlay.remote-prompt-overlay')!;
    expect(overlay.querySelector('.remote-prompt-title')!.textContent).toBe('Pair a device?');
    const body = overlay.querySelector('.remote-prompt-body')!;
    expect(body.querySelector('strong')!.textContent).toBe('<b>x</b>');
    expect(body.querySelector('b')).toBeNull();
    expect(body.textContent).toBe('<b>x</b> (android) at 10.0.0.9 wants to control Quillmere.');
    const buttons = [...overlay.querySelectorAll('.remote-prompt-actions button')];
    expect(buttons.map((b) => [b.className, b.textContent])).toEqual([
      ['qm-btn qm-btn-ghost', 'Deny  (Esc)'],
      ['qm-btn remote-allow', 'Allow  (Y)'],
    ]);
    expect(document.activeElement).toBe(buttons[0]);
  });

  test('the prompt closes unanswered when its request ends; another request\'s end leaves it', async () => {
    const rig = await started();
    core.emit('remote-pairing-request', request(6));
    core.emit('remote-pairing-ended', { requestId: 5 });
    expect(rig.bridge.isPromptOpen).toBe(true);
    core.emit('remote-pairing-ended', { requestId: 6 });
    expect(rig.bridge.isPromptOpen).toBe(false);
    expect(document.querySelector('.remote-prompt-overlay')).toBeNull();
    expect(answers()).toEqual([]);
    expect(rig.calls).toEqual([['promptClosed']]);
  });

  test('for its first half second every key is swallowed and answers nothing', async () => {
    const rig = await started();
    core.emit('remote-pairing-request', request(4));
    for (const k of ['y', 'Y', 'n', 'Escape', 'Enter', 'Tab', ' ', 'ArrowUp']) {
      expect([k, key(rig.bridge, k)]).toEqual([k, true]);
    }
    await after(499);
    expect(key(rig.bridge, 'Enter')).toBe(true);
    expect(answers()).toEqual([]);
    expect(rig.bridge.isPromptOpen).toBe(true);

    await after(1);
    expect([key(rig.bridge, 'x'), key(rig.bridge, 'ArrowDown'), key(rig.bridge, ' ')]).toEqual([true, true, true]);
    expect(answers()).toEqual([]);
  });

  test('Tab and Shift+Tab walk the two buttons round, Enter presses the focused one; every key is taken', async () => {
    const rig = await started();
    core.emit('remote-pairing-request', request(5));
    await after(600);
    const [deny, allow] = [...document.querySelectorAll('.remote-prompt-actions button')];
    // Shift+Tab as WebKitGTK reports it: no key name, the code of Tab.
    const tab = (shiftKey = false): boolean =>
      rig.bridge.handleKey(new KeyboardEvent('keydown', shiftKey ? { key: 'Unidentified', code: 'Tab', shiftKey } : { key: 'Tab', code: 'Tab' }));
    expect(tab()).toBe(true);
    expect(document.activeElement).toBe(allow);
    expect(tab()).toBe(true);
    expect(document.activeElement).toBe(deny);
    expect(tab(true)).toBe(true);
    expect(document.activeElement).toBe(allow);
    expect(tab(true)).toBe(true);
    expect(document.activeElement).toBe(deny);
    expect(answers()).toEqual([]);
    // Focus asked for from behind the prompt (a pane, the editor) stays with it.
    const behind = document.body.appendChild(document.createElement('textarea'));
    behind.focus();
    expect(document.activeElement).toBe(deny);
    behind.remove();
    expect(key(rig.bridge, 'Enter')).toBe(true);
    expect(answers()).toEqual([{ requestId: 5, approve: false }]);

    core.emit('remote-pairing-request', request(6));
    await after(600);
    tab();
    expect(key(rig.bridge, 'Enter')).toBe(true);
    expect(answers().at(-1)).toEqual({ requestId: 6, approve: true });
  });

  test('closing gives the focus back to what had it before the prompt opened', async () => {
    const rig = await started();
    const field = document.body.appendChild(document.createElement('input'));
    field.focus();
    core.emit('remote-pairing-request', request(7));
    expect(document.activeElement).not.toBe(field);
    await after(600);
    key(rig.bridge, 'Escape');
    expect(document.activeElement).toBe(field);
    field.remove();
  });

  test('a key held down answers nothing, however long it repeats', async () => {
    const rig = await started();
    core.emit('remote-pairing-request', request(4));
    await after(600);
    for (const k of ['y', 'Enter', 'Escape', 'n']) {
      expect([k, rig.bridge.handleKey(new KeyboardEvent('keydown', { key: k, repeat: true }))]).toEqual([k, true]);
    }
    expect(answers()).toEqual([]);
    expect(rig.bridge.isPromptOpen).toBe(true);
    // Pressed afresh, the key answers.
    expect(key(rig.bridge, 'y')).toBe(true);
    expect(answers()).toEqual([{ requestId: 4, approve: true }]);
  });

  test.each([
    ['Escape', false],
    ['n', false],
    ['N', false],
    ['y', true],
    ['Y', true],
  ])('%s answers approve=%s and closes the prompt', async (k, approve) => {
    const rig = await started();
    core.emit('remote-pairing-request', request(11));
    await after(600);
    expect(key(rig.bridge, k)).toBe(true);
    expect(answers()).toEqual([{ requestId: 11, approve }]);
    expect(rig.bridge.isPromptOpen).toBe(false);
    expect(document.querySelector('.remote-prompt-overlay')).toBeNull();
    expect(rig.calls).toEqual([['promptClosed']]);
    expect(key(rig.bridge, 'y')).toBe(false);
  });

  test('buttons answer; a click on the dimmed layer denies, one inside the box does not', async () => {
    const rig = await started();
    core.emit('remote-pairing-request', request(1));
    (document.querySelector('.remote-prompt') as HTMLElement).click();
    expect(rig.bridge.isPromptOpen).toBe(true);
    (document.querySelector('.remote-prompt-overlay') as HTMLElement).click();
    core.emit('remote-pairing-request', request(2));
    (document.querySelector('.remote-allow') as HTMLElement).click();
    core.emit('remote-pairing-request', request(3));
    (document.querySelector('.qm-btn-ghost') as HTMLElement).click();
    expect(answers()).toEqual([
      { requestId: 1, approve: false },
      { requestId: 2, approve: true },
      { requestId: 3, approve: false },
    ]);
    expect(rig.calls).toHaveLength(3);
  });

  test('a second request denies the first and is the one answered next', async () => {
    const rig = await started();
    core.emit('remote-pairing-request', request(20, 'old phone'));
    await after(600);
    core.emit('remote-pairing-request', request(21, 'new phone'));
    expect(answers()).toEqual([{ requestId: 20, approve: false }]);
    expect(document.querySelectorAll('.remote-prompt-overlay')).toHaveLength(1);
    expect(document.querySelector('.remote-prompt-body strong')!.textContent).toBe('new phone');
    // The new prompt waits its own half second.
    expect(key(rig.bridge, 'y')).toBe(true);
    await after(500);
    expect(key(rig.bridge, 'y')).toBe(true);
    expect(answers()).toEqual([
      { requestId: 20, approve: false },
      { requestId: 21, approve: true },
    ]);
    expect(rig.calls).toEqual([['promptClosed'], ['promptClosed']]);
  });

  test('a failed answer is ignored', async () => {
    core.overrides.set('remote_pairing_respond', () => ({ reject: 'remote control: gone' }));
    const rig = await started();
    core.emit('remote-pairing-request', request(5));
    await after(600);
    key(rig.bridge, 'y');
    await flush();
    expect(rig.bridge.isPromptOpen).toBe(false);
  });
});
