// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// jsdom has no canvas; the terminal modules probe one when they load.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
});

import { flush, headlessRig, screenText, type HeadlessRig } from '../core/headlessRig';
import { leafOrder } from '../model/layout';
import { FakeHost } from '../host/fakeHost';
import type { App } from './mainWindow';
import { mainWindowRig, prefixThen, settle, type MainWindowRig } from './windowFakes';

let host: FakeHost;
let rig: HeadlessRig;
let w: MainWindowRig;
let app: App;

async function start(label = 'main'): Promise<void> {
  w = mainWindowRig(host, rig, label);
  app = w.app;
  await app.start();
}

beforeEach(async () => {
  document.body.innerHTML = '<div id="app"></div>';
  host = new FakeHost().install();
  rig = headlessRig();
  await start();
});

afterEach(() => {
  document.removeEventListener('keydown', app.onKeyDown, true);
});

async function split(): Promise<string> {
  await app.splitInto('right');
  return app.layout.focused!;
}

async function detachFocused(): Promise<void> {
  prefixThen('d');
  await settle();
}

describe('detaching', () => {
  test('with one visible pane nothing happens, backgrounded panes notwithstanding', async () => {
    await split();
    app.backgroundPane();
    await detachFocused();
    expect(host.calls('stash_handoff')).toEqual([]);
    expect(w.win.created).toEqual([]);
    expect(leafOrder(app.layout.root)).toEqual(['pane-1']);
  });

  test('the screen is stashed as it was, the window opened, then the pane leaves the layout without ending', async () => {
    await split();
    const pane = app.panes.get('pane-2')!;
    w.core.output('pane-2', 'before detach\r\n');
    await settle();
    await flush(pane.term);
    prefixThen('d');
    // Output after the key is not in the stashed screen.
    w.core.output('pane-2', 'later\r\n');
    await settle();
    expect(w.core.paneIds('stash_handoff')).toEqual(['pane-2']);
    expect(host.calls('stash_handoff')[0].data).toContain('before detach');
    expect(host.calls('stash_handoff')[0].data).not.toContain('later');
    expect(w.win.created).toEqual([
      [
        'detached-pane-2-0',
        {
          url: 'index.html?pane=pane-2&owner=main',
          title: 'Quillmere — pane-2',
          width: 720,
          height: 480,
          minWidth: 320,
          minHeight: 200,
        },
      ],
    ]);
    expect(app.layout).toEqual({ root: { kind: 'leaf', paneId: 'pane-1' }, focused: 'pane-1', zoomed: null });
    expect(app.panes.has('pane-2')).toBe(false);
    expect(app.detachedWindows).toEqual(new Map([['pane-2', 'detached-pane-2-0']]));
    expect(w.tree.forgotten).toEqual(['pane-2']);
    expect(pane.disposed).toBe(true);
    expect(pane.el.isConnected).toBe(false);
    expect(w.core.paneIds('close_pty')).toEqual([]);
    // Neither the roster nor the exit handling knows the pane any more.
    expect(w.remote.deps.panes().map((p) => p.id)).toEqual(['pane-1']);
    expect(w.remote.deps.snapshot('pane-2')).toBeNull();
    w.core.emit('pty-exit', 'pane-2');
    await settle();
    expect(w.core.paneIds('close_pty')).toEqual([]);
  });

  test('labels count per window: -0, -1, and a placeholder id made in between takes a number too', async () => {
    await split();
    await detachFocused();
    await split();
    await detachFocused();
    expect(w.win.created.map(([l]) => l)).toEqual(['detached-pane-2-0', 'detached-pane-3-1']);
    // A pane the core gave no id gets a placeholder from the same counter.
    const other = mainWindowRig(host, rig, 'qm-win-x-0');
    other.core.overrides.set('spawn_pty', () => null);
    const placeholder = other.app;
    await placeholder.start();
    document.removeEventListener('keydown', placeholder.onKeyDown, true);
    expect(placeholder.layout.focused).toBe('pane-local-0');
    expect(placeholder.nextSeq).toBe(1);
  });

  test('a window owned by "qm-win-…" names itself as owner in the page query', async () => {
    document.removeEventListener('keydown', app.onKeyDown, true);
    document.body.innerHTML = '<div id="app"></div>';
    await start('qm-win-lz0-3');
    await split();
    await detachFocused();
    expect(w.win.created[0][1].url).toBe('index.html?pane=pane-2&owner=qm-win-lz0-3');
  });

  test.each([
    ['the stash', 'stash_handoff'],
    ['the window', 'create'],
  ])('a failure of %s leaves the pane in place and usable', async (_what, failing) => {
    await split();
    if (failing === 'create') w.win.createFailure = 'label in use';
    else w.core.overrides.set('stash_handoff', () => ({ reject: 'state lock poisoned' }));
    await detachFocused();
    expect(leafOrder(app.layout.root)).toEqual(['pane-1', 'pane-2']);
    expect(app.panes.get('pane-2')!.disposed).toBe(false);
    expect(app.detachedWindows.size).toBe(0);
    // The counter moved on all the same when a label was made.
    expect(app.nextSeq).toBe(failing === 'create' ? 1 : 0);
  });

  test('openDetachedWindow fails with the host\'s reason as text', async () => {
    w.win.createFailure = 'a window with the label detached-pane-1-0 exists';
    await expect(app.openDetachedWindow('pane-1')).rejects.toThrow('a window with the label detached-pane-1-0 exists');
  });
});

describe('taking a pane back', () => {
  // A pane detached from this window and handed back with its screen.
  async function handedBack(text: string): Promise<void> {
    w.core.handoff.set('pane-2', text);
    w.core.emit('reattach-pane', { paneId: 'pane-2', owner: 'main' });
    await settle();
  }

  beforeEach(async () => {
    await split();
    await detachFocused();
  });

  test('the screen is written into a new terminal, the output moves here, and the pane sits right of the focused one', async () => {
    await split();
    app.layout = { ...app.layout, focused: 'pane-1' };
    await handedBack('handed back\r\n');
    expect(w.core.paneIds('take_handoff')).toEqual(['pane-2']);
    expect(w.core.paneIds('attach_pty')).toEqual(['pane-2']);
    expect(w.core.handoff.size).toBe(0);
    const pane = app.panes.get('pane-2')!;
    await flush(pane.term);
    expect(screenText(pane.term)).toEqual(['handed back']);
    expect(app.layout.root).toEqual({
      kind: 'split',
      orientation: 'row',
      ratio: 0.5,
      first: { kind: 'split', orientation: 'row', ratio: 0.5, first: { kind: 'leaf', paneId: 'pane-1' }, second: { kind: 'leaf', paneId: 'pane-2' } },
      second: { kind: 'leaf', paneId: 'pane-3' },
    });
    expect(app.layout.focused).toBe('pane-2');
    expect(app.detachedWindows.size).toBe(0);
    // It is wired like every pane: output arrives, keys go out, an exit removes it.
    w.core.output('pane-2', 'more\r\n');
    await settle();
    await flush(pane.term);
    expect(screenText(pane.term)).toEqual(['handed back', 'more']);
    pane.sendText('ls\r');
    await settle();
    expect(host.calls('write_pty').at(-1)).toMatchObject({ paneId: 'pane-2' });
    w.core.emit('pty-exit', 'pane-2');
    await settle();
    expect(app.panes.has('pane-2')).toBe(false);
  });

  test('into a zoomed layout the zoom stays: the returned pane is focused and hidden', async () => {
    await split();
    app.toggleZoom();
    await handedBack('');
    expect(app.layout.zoomed).toBe('pane-3');
    expect(app.layout.focused).toBe('pane-2');
    expect(app.panes.get('pane-2')!.el.style.display).toBe('none');
  });

  test('into an empty layout it becomes the only pane; a zoomed window gives it the zoomed size', async () => {
    app.zoomIn();
    app.layout = { root: null, focused: null, zoomed: null };
    await handedBack('');
    expect(app.layout).toEqual({ root: { kind: 'leaf', paneId: 'pane-2' }, focused: 'pane-2', zoomed: null });
    expect(app.panes.get('pane-2')!.term.options.fontSize).toBe(15);
  });

  test('a pane already shown here is not taken again; a failed attach adds nothing', async () => {
    await handedBack('');
    const pane = app.panes.get('pane-2');
    await handedBack('');
    expect(app.panes.get('pane-2')).toBe(pane);
    expect(w.core.paneIds('attach_pty')).toEqual(['pane-2']);
    w.core.emit('reattach-pane', { paneId: 'pane-7', owner: 'main' });
    await settle();
    expect(w.core.paneIds('attach_pty')).toEqual(['pane-2', 'pane-7']);
    expect(app.panes.has('pane-7')).toBe(false);
    expect(leafOrder(app.layout.root)).toEqual(['pane-1', 'pane-2']);
  });

  test.each([
    ['main', true],
    ['', true],
    [null, true],
    [undefined, true],
    ['qm-win-abc-0', false],
    ['detached-pane-2-0', false],
  ])('owner %j: taken %s', async (owner, taken) => {
    w.core.emit('reattach-pane', owner === undefined ? { paneId: 'pane-2' } : { paneId: 'pane-2', owner });
    await settle();
    expect(app.panes.has('pane-2')).toBe(taken);
  });

  test('a pane that comes back after the window began closing is ended', async () => {
    await app.onCloseRequested({ preventDefault: () => undefined });
    await handedBack('');
    expect(app.panes.has('pane-2')).toBe(false);
    expect(w.core.paneIds('close_pty')).toContain('pane-2');
  });
});

describe('a detach raced by other events', () => {
  // The step of the detach that waits while the other event runs: the stash, or
  // the making of the window. Gives the release of that step.
  function hold(step: 'stash' | 'window'): () => void {
    if (step === 'stash') {
      const held = w.core.hold('stash_handoff');
      return () => held.release();
    }
    const creates: (() => void)[] = (w.win.heldCreates = []);
    return () => creates.shift()!();
  }

  async function detachDuring(step: 'stash' | 'window', event: () => void | Promise<void>): Promise<void> {
    const release = hold(step);
    prefixThen('d');
    await settle();
    await event();
    await settle();
    release();
    await settle();
  }

  const focusPane = (id: string): void => app.commit({ ...app.layout, focused: id });

  test.each(['stash', 'window'] as const)('during the %s, neither the leaving pane nor the other one can be backgrounded', async (step) => {
    await split();
    const leaving = app.panes.get('pane-2')!;
    await detachDuring(step, () => {
      prefixThen('b');
      focusPane('pane-1');
      prefixThen('b');
    });
    expect(app.backgrounded.size).toBe(0);
    expect(leafOrder(app.layout.root)).toEqual(['pane-1']);
    expect(app.detachedWindows).toEqual(new Map([['pane-2', 'detached-pane-2-0']]));
    expect(leaving.disposed).toBe(true);
    expect(leaving.el.isConnected).toBe(false);
  });

  test('a second detach of the same pane makes no second window', async () => {
    await split();
    await detachDuring('window', () => prefixThen('d'));
    expect(w.win.created.map(([l]) => l)).toEqual(['detached-pane-2-0']);
    expect(w.core.paneIds('stash_handoff')).toEqual(['pane-2']);
  });

  test('the other pane exiting during the stash leaves the pane here, with nothing in the store', async () => {
    await split();
    await detachDuring('stash', () => w.core.emit('pty-exit', 'pane-1'));
    expect(w.win.created).toEqual([]);
    expect(app.layout).toEqual({ root: { kind: 'leaf', paneId: 'pane-2' }, focused: 'pane-2', zoomed: null });
    expect(app.panes.get('pane-2')!.disposed).toBe(false);
    expect(w.core.handoff.size).toBe(0);
    expect(w.win.log).toEqual([]);
  });

  test('the other pane exiting while the window is made: the newest backgrounded pane comes back, else the window closes', async () => {
    await split();
    await split();
    app.backgroundPane();
    focusPane('pane-2');
    await detachDuring('window', () => w.core.emit('pty-exit', 'pane-1'));
    expect(app.layout).toEqual({ root: { kind: 'leaf', paneId: 'pane-3' }, focused: 'pane-3', zoomed: null });
    expect(app.backgrounded.size).toBe(0);
    expect(w.win.log).toEqual([]);

    // Nothing left to bring back: the window closes as after any last pane, with its detached windows.
    await split();
    focusPane('pane-4');
    await detachDuring('window', () => w.core.emit('pty-exit', 'pane-3'));
    expect(app.layout.root).toBeNull();
    expect(w.win.log).toEqual(['close request', 'close detached-pane-2-0', 'close detached-pane-4-1', 'destroy']);
  });

  test('the leaving pane\'s own exit while the window is made ends it here; the layout keeps the other', async () => {
    await split();
    await detachDuring('window', () => w.core.emit('pty-exit', 'pane-2'));
    expect(leafOrder(app.layout.root)).toEqual(['pane-1']);
    expect(w.core.paneIds('close_pty')).toEqual(['pane-2']);
  });
});

describe('a hand-back raced by the shell\'s exit', () => {
  beforeEach(async () => {
    await split();
    await detachFocused();
    w.core.handoff.set('pane-2', 'handed back\r\n');
  });

  const handBack = (): void => w.core.emit('reattach-pane', { paneId: 'pane-2', owner: 'main' });

  // The ended pane stays in the core's registry until closed, so its attach would succeed.
  test.each([
    ['before the request arrives', null],
    ['during the take', 'take_handoff'],
    ['during the attach', 'attach_pty'],
  ])('an exit %s: the pane is closed, never shown', async (_when, heldCmd) => {
    const held = heldCmd === null ? null : w.core.hold(heldCmd);
    if (!held) w.core.emit('pty-exit', 'pane-2');
    handBack();
    await settle();
    if (held) {
      w.core.emit('pty-exit', 'pane-2');
      await settle();
      held.release();
      await settle();
    }
    expect(app.panes.has('pane-2')).toBe(false);
    expect(leafOrder(app.layout.root)).toEqual(['pane-1']);
    expect(w.core.paneIds('close_pty')).toEqual(['pane-2']);
    expect(app.layout.focused).toBe('pane-1');
  });

  test('a second request while the first is on its way takes the pane once', async () => {
    const held = w.core.hold('attach_pty');
    handBack();
    await settle();
    handBack();
    await settle();
    held.release();
    await settle();
    expect(held.count).toBe(0);
    expect(w.core.paneIds('attach_pty')).toEqual(['pane-2']);
    expect(leafOrder(app.layout.root)).toEqual(['pane-1', 'pane-2']);
  });
});

describe('closing the detached windows', () => {
  test('each recorded window that still exists is asked to close; the record is emptied at once', async () => {
    await split();
    await detachFocused();
    await split();
    await detachFocused();
    // The first closed by itself meanwhile.
    w.win.existing.delete('detached-pane-2-0');
    app.closeDetachedWindows();
    expect(app.detachedWindows.size).toBe(0);
    await settle();
    expect(w.win.log).toEqual(['close detached-pane-3-1']);
    app.closeDetachedWindows();
    await settle();
    expect(w.win.log).toEqual(['close detached-pane-3-1']);
  });

  test('closing the main window asks its detached windows to close', async () => {
    await split();
    await detachFocused();
    await w.win.closeCurrent();
    await settle();
    expect(w.win.log).toEqual(['close request', 'close detached-pane-2-0', 'destroy']);
    expect(w.core.paneIds('close_pty')).toEqual(['pane-1']);
  });
});
