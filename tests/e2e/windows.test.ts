import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';

import { App, testHostBinary, waitFor, xdotool, xprop } from './harness';

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// Opens a window from the current page and waits until its page has loaded.
async function open(app: App, label: string, url = 'index.html', from = 'main'): Promise<void> {
  await app.switchToLabel(from);
  await app.run(
    `await window.__qm.WebviewWindow.create(arguments[0], {
       url: arguments[1], title: 'Quillmere', width: 1024, height: 680, minWidth: 480, minHeight: 320 });`,
    label,
    url,
  );
  await app.switchToLabel(label);
  await waitFor(`${label} loaded`, () => app.exec<boolean>('return document.readyState === "complete"'));
}

// Records in window.__heard every "test-closing" event that reaches this page.
async function hearClosings(app: App): Promise<void> {
  await app.run(`
    window.__heard = [];
    if (!window.__hearing) {
      window.__hearing = true;
      await window.__qm.listen('test-closing', (e) => window.__heard.push(e.payload));
    }`);
}

// xprop writes window ids in hexadecimal, xdotool in decimal.
const hexId = (id: string) => '0x' + Number(id).toString(16);

// Installs a close-request handler that counts, reports to every window and
// vetoes while window.__veto is set. A main window's own controller then keeps
// the window as long as the veto holds, as it does for unsaved files.
async function guardClose(app: App, veto: boolean): Promise<void> {
  await app.run(
    `window.__closeRequests = 0;
     window.__veto = arguments[0];
     if (window.__qmApp) window.__qmApp.confirmUnsaved = async () => !window.__veto;
     await window.__qm.getCurrentWindow().onCloseRequested(async (e) => {
       window.__closeRequests++;
       await window.__qm.emit('test-closing', window.__qm.currentWindowLabel());
       if (window.__veto) e.preventDefault();
     });`,
    veto,
  );
}

// The kinds of window event the host reported for one window, in order.
async function windowEvents(app: App, label: string): Promise<string[]> {
  const all = await app.invoke<[string, string][]>('test_window_events');
  return all.filter(([l]) => l === label).map(([, kind]) => kind);
}

async function gone(app: App, label: string): Promise<void> {
  await app.switchToLabel('main');
  await waitFor(`${label} to go`, async () => !(await app.labels()).includes(label));
}

describe('windows, host commands and grants', () => {
  let app: App;
  beforeAll(async () => {
    app = await App.start({ binary: testHostBinary });
  });
  afterAll(async () => {
    await app?.quit();
  });

  test('a new main window opens with its label, query string, title and sizes', async () => {
    const cwd = '/tmp/a b&c#d%e+f/é';
    await open(app, 'qm-win-t-0', 'index.html?cwd=' + encodeURIComponent(cwd));
    expect(await app.exec('return window.__qmWindowLabel')).toBe('qm-win-t-0');
    expect(await app.exec('return location.search')).toBe('?cwd=' + encodeURIComponent(cwd));
    expect(await app.exec('return new URLSearchParams(location.search).get("cwd")')).toBe(cwd);
    expect(await app.exec('return [window.outerWidth, window.outerHeight]')).toEqual([1024, 680]);
    expect(await app.invoke('plugin:window|title')).toBe('Quillmere');
    expect(await app.invoke('plugin:window|inner_size')).toEqual({ width: 1024, height: 680 });
    expect(await app.invoke('plugin:window|is_maximized')).toBe(false);
    expect(xprop(app.xWindowOf('qm-win-t-0')!, 'WM_NORMAL_HINTS')).toContain('minimum size: 480 by 320');
    expect((await app.labels()).sort()).toEqual(['main', 'qm-win-t-0']);
    expect(await app.windowHandles()).toHaveLength(2);
  });

  test('creation is refused for a label in use or malformed, and for a page outside the application', async () => {
    await app.switchToLabel('main');
    const create = (options: Record<string, unknown>) =>
      app.invokeError('plugin:webview|create_webview_window', { options });
    expect(await create({ label: 'qm-win-t-0' })).toBe('a window with the label qm-win-t-0 already exists');
    expect(await create({ label: 'main' })).toBe('a window with the label main already exists');
    for (const label of ['', 'qm win', 'qm-win-"x"'])
      expect(await create({ label })).toMatch(/^invalid window label .*: a label holds only letters/);
    for (const url of ['http://127.0.0.1:9/', '//127.0.0.1:9/x', 'quillmere://elsewhere/', 'javascript:1'])
      expect(await create({ label: 'qm-win-t-bad', url })).toBe(`the url ${url} is not a page of the application`);
    expect(await create({ label: 'qm-win-t-bad', width: 0 })).toMatch(/^invalid args `options` for command/);
    expect(await create({})).toMatch(/missing field `label`/);
    expect((await app.labels()).sort()).toEqual(['main', 'qm-win-t-0']);
  });

  test('a close request the page vetoes, from a page and from the close button, then lets through', async () => {
    await app.switchToLabel('main');
    await hearClosings(app);
    await app.switchToLabel('qm-win-t-0');
    await guardClose(app, true);

    await app.switchToLabel('main');
    await app.run('await new window.__qm.WebviewWindow("qm-win-t-0").close()');
    await waitFor('the first request', () => app.exec<boolean>('return window.__heard.length === 1'));
    app.wmClose('qm-win-t-0');
    await waitFor('the second request', () => app.exec<boolean>('return window.__heard.length === 2'));
    await sleep(200);
    expect(await app.labels()).toContain('qm-win-t-0');

    await app.switchToLabel('qm-win-t-0');
    expect(await app.exec('return window.__closeRequests')).toBe(2);
    xdotool('windowsize', app.xWindowOf('qm-win-t-0')!, '900', '600');
    xdotool('windowmove', app.xWindowOf('qm-win-t-0')!, '30', '40');
    await waitFor('the new size', () => app.exec<boolean>('return window.innerWidth === 900'));
    await app.exec('window.__veto = false');
    await app.switchToLabel('main');
    await app.run('await new window.__qm.WebviewWindow("qm-win-t-0").close()');
    await gone(app, 'qm-win-t-0');
    expect(await app.exec('return window.__heard')).toEqual(['qm-win-t-0', 'qm-win-t-0', 'qm-win-t-0']);
    expect(await app.windowHandles()).toHaveLength(1);
    // The window-event hook heard every request and, last, the end.
    const events = await windowEvents(app, 'qm-win-t-0');
    expect(events.filter((k) => k === 'close-requested')).toHaveLength(3);
    expect(events).toEqual(expect.arrayContaining(['resized', 'moved']));
    expect(events.at(-1)).toBe('destroyed');
  });

  test('destroying a window skips its close request', async () => {
    await open(app, 'qm-win-t-1');
    await guardClose(app, true);
    await app.switchToLabel('main');
    await hearClosings(app);
    await app.run('await new window.__qm.WebviewWindow("qm-win-t-1").destroy()');
    await gone(app, 'qm-win-t-1');
    await sleep(200);
    expect(await app.exec('return window.__heard')).toEqual([]);
    const events = await windowEvents(app, 'qm-win-t-1');
    expect(events).not.toContain('close-requested');
    expect(events.at(-1)).toBe('destroyed');
    expect(await app.invokeError('plugin:window|destroy', { label: 'qm-win-t-1' })).toBe(
      'no window with the label qm-win-t-1',
    );
  });

  test('a main window closes a detached window by its label; only detached windows may set the focus', async () => {
    await open(app, 'detached-pane-1-0', 'index.html?pane=pane-1&owner=main');
    await guardClose(app, false);
    expect(await app.invoke('plugin:window|set_focus', { label: 'detached-pane-1-0' })).toBeNull();
    expect(await app.invoke('plugin:window|is_focused')).toBe(true);
    expect(await windowEvents(app, 'detached-pane-1-0')).toContain('focused');

    await app.switchToLabel('main');
    expect(await app.invokeError('plugin:window|set_focus')).toBe(
      'command plugin:window|set_focus not allowed by the access-control list for window main',
    );
    await hearClosings(app);
    await app.run(`
      const w = await window.__qm.WebviewWindow.getByLabel('detached-pane-1-0');
      await w.close();`);
    await gone(app, 'detached-pane-1-0');
    expect(await app.exec('return window.__heard')).toEqual(['detached-pane-1-0']);
    expect(await app.run('return await window.__qm.WebviewWindow.getByLabel("detached-pane-1-0")')).toBeNull();
  });

  test('host commands outside the grants are refused by name; a window under no pattern has none', async () => {
    await app.switchToLabel('main');
    for (const cmd of ['plugin:window|set_title', 'plugin:window|minimize', 'plugin:window|show', 'plugin:webview|create_webview'])
      expect(await app.invokeError(cmd, { title: 'x' })).toBe(
        `command ${cmd} not allowed by the access-control list for window main`,
      );
    expect(await app.invoke('plugin:app|name')).toBe('Quillmere');
    expect(await app.invoke('plugin:app|version')).toBe('0.2.0');
    expect(await app.invoke('plugin:app|identifier')).toBe('com.quillmere.app');
    expect(await app.invokeError('plugin:menu|new')).toBe('command plugin:menu|new is not supported on this platform');
    expect(await app.invokeError('plugin:webview|internal_toggle_devtools')).toMatch(/not supported on this platform$/);
    expect(await app.invokeError('plugin:event|emit', { event: 'host://close-requested' })).toMatch(
      /^invalid args `event` for command `plugin:event\|emit`: events named host:/,
    );

    await open(app, 'zz');
    expect(await app.invoke('take_handoff', { paneId: 'pane-1' })).toBeNull();
    expect(await app.invokeError('plugin:event|listen', { event: 'pty-exit', handler: { __qmChannel: 1 } })).toBe(
      'command plugin:event|listen not allowed by the access-control list for window zz',
    );
    expect(await app.invokeError('plugin:window|destroy')).toMatch(/^command plugin:window\|destroy not allowed/);
    await app.switchToLabel('main');
    await app.invoke('plugin:window|destroy', { label: 'zz' });
    await gone(app, 'zz');
  });

  test('an event from another thread reaches two windows and the core; a channel to a destroyed window refuses quietly', async () => {
    await open(app, 'qm-win-t-2');
    const listen = `
      window.__thread = [];
      await window.__qm.listen('test-core-event', (e) => window.__thread.push(e.payload));`;
    await app.run(listen);
    await app.run('await window.__qm.invoke("test_channel_keep", { onOutput: new window.__qm.Channel() })');
    await app.switchToLabel('main');
    await app.run(listen);
    await app.invoke('test_emit_from_thread', { event: 'test-core-event', text: 'both' });
    await app.invoke('test_emit_from_thread', { event: 'test-core-event', text: 'one', to: 'qm-win-t-2' });
    await waitFor('main', () => app.exec<boolean>('return window.__thread.length === 1'));
    await app.switchToLabel('qm-win-t-2');
    await waitFor('qm-win-t-2', () => app.exec<boolean>('return window.__thread.length === 2'));
    expect(await app.exec('return window.__thread')).toEqual(['both', 'one']);
    expect(await app.invoke('test_core_heard')).toContain('both');

    await app.switchToLabel('main');
    await app.invoke('plugin:window|destroy', { label: 'qm-win-t-2' });
    await gone(app, 'qm-win-t-2');
    expect(await app.invoke('test_channel_send_kept')).toEqual({
      sendJson: false,
      sendBytes: false,
      trySendJson: 'closed',
      trySendBytes: 'closed',
      waitForRoom: false,
      closed: true,
    });
    expect(await app.exec('return window.__thread')).toEqual(['both']);
  });

  describe('native dialogs', () => {
    afterEach(async () => {
      // Never leave a dialog open for the next test.
      for (const d of app.xDialogs()) await press(d, 'Escape');
    });

    async function dialog(): Promise<string> {
      return waitFor('a dialog', () => {
        const d = app.xDialogs();
        return d.length === 1 ? d[0] : undefined;
      });
    }

    async function press(win: string, ...keys: string[]): Promise<void> {
      xdotool('windowfocus', win);
      await sleep(150);
      xdotool('key', '--clearmodifiers', ...keys);
    }

    test('a yes/no question answered yes and no; other windows keep running meanwhile', async () => {
      await open(app, 'detached-pane-2-0', 'index.html?pane=pane-2&owner=main');
      // Captured before the page's focused terminal takes the key for its shell.
      await app.exec(`
        window.__keys = [];
        window.addEventListener('keydown', (e) => window.__keys.push(e.key), true);`);
      await app.switchToLabel('main');
      const ask = `
        window.__answer = 'pending';
        window.__qm.confirm(arguments[0]).then((a) => { window.__answer = a; });`;
      await app.exec(ask, 'Close this terminal?');
      const question = await dialog();
      expect(xprop(question, 'WM_TRANSIENT_FOR')).toContain(hexId(app.xWindowOf('main')!));

      // While the question is open, the other window's page runs and takes keys.
      await app.switchToLabel('detached-pane-2-0');
      expect(await app.run('await new Promise((r) => setTimeout(r, 20)); return 1 + 1')).toBe(2);
      await press(app.xWindowOf('detached-pane-2-0')!, 'k');
      await waitFor('a key in the other window', () => app.exec<boolean>('return window.__keys.includes("k")'));

      await press(question, 'alt+y');
      await app.switchToLabel('main');
      await waitFor('yes', () => app.exec<boolean>('return window.__answer === true'));

      await app.exec(ask, '2 files have unsaved changes. Close anyway?');
      await press(await dialog(), 'alt+n');
      await waitFor('no', () => app.exec<boolean>('return window.__answer === false'));
      await app.exec(ask, 'Discard?');
      await press(await dialog(), 'Escape');
      await waitFor('dismissed', () => app.exec<boolean>('return window.__answer === false'));

      // A detached window asks too.
      await app.switchToLabel('detached-pane-2-0');
      await app.exec(ask, 'Close this terminal?');
      expect(xprop(await dialog(), 'WM_TRANSIENT_FOR')).toContain(hexId(app.xWindowOf('detached-pane-2-0')!));
      await press(await dialog(), 'alt+y');
      await waitFor('yes in the detached window', () => app.exec<boolean>('return window.__answer === true'));
      await app.switchToLabel('main');
      await app.invoke('plugin:window|destroy', { label: 'detached-pane-2-0' });
      await gone(app, 'detached-pane-2-0');
    });

    test('pick_file: cancelled gives null, a chosen file its absolute path', async () => {
      const file = path.join(app.home, 'picked file.txt');
      writeFileSync(file, 'x');
      await app.switchToLabel('main');
      const pick = `
        window.__picked = 'pending';
        window.__qm.invoke('pick_file').then((p) => { window.__picked = p; }, (e) => { window.__picked = 'failed: ' + e; });`;
      await app.exec(pick);
      const chooser = await dialog();
      expect(xprop(chooser, 'WM_NAME')).toContain('"Insert file path"');
      await press(chooser, 'Escape');
      await waitFor('cancelled', () => app.exec<boolean>('return window.__picked === null'));

      await app.exec(pick);
      const again = await dialog();
      await press(again, 'ctrl+l');
      xdotool('type', '--delay', '30', file);
      await sleep(300);
      xdotool('key', 'Return');
      await waitFor('chosen', async () => ((await app.exec('return window.__picked')) === file ? true : undefined));
    });
  });
});

describe('the end of the program', () => {
  let app: App | undefined;
  afterEach(async () => {
    await app?.quit();
    app = undefined;
  });

  test('closing the last window ends the process', async () => {
    app = await App.start();
    await open(app, 'qm-win-e-0');
    await app.switchToLabel('main');
    await app.invoke('plugin:window|close');
    await app.switchToLabel('qm-win-e-0');
    await waitFor('main to go', async () => (await app!.labels()).length === 1);
    expect(app.pid).toBeDefined();
    await app.exec('window.__qm.invoke("plugin:window|close")').catch(() => undefined);
    await app.waitForExit();
  });

  test('a window whose web process has ended is destroyed at once on a close request', async () => {
    app = await App.start();
    await guardClose(app, true);
    const pid = app.pid!;
    const web = execFileSync('pgrep', ['-P', String(pid), '-f', 'WebKitWebProcess']).toString().trim().split('\n');
    for (const p of web) process.kill(Number(p), 'SIGKILL');
    await sleep(300);
    app.wmClose('main');
    await app.waitForExit();
  });
});
