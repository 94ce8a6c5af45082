import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, test } from 'vitest';

import { App, freshHome, Key, waitFor, xprop } from './harness';
import { waitPanes, waitPrompt } from './panePage';

let app: App | undefined;
afterEach(async () => {
  await app?.quit();
  app = undefined;
});

describe('start-up', () => {
  test('one window "main" with its title, size and minimum size', async () => {
    app = await App.start();
    expect(await app.windowHandles()).toHaveLength(1);
    expect(await app.exec('return window.__qmWindowLabel')).toBe('main');
    expect(await app.exec('return document.title')).toBe('Quillmere');
    expect(await app.exec('return document.querySelectorAll("#app").length')).toBe(1);

    const windows = await waitFor('the X window', () => {
      const w = app!.xWindows();
      return w.length ? w : undefined;
    });
    expect(windows).toHaveLength(1);
    const [win] = windows;
    expect(xprop(win, 'WM_NAME')).toContain('"Quillmere"');
    expect(xprop(win, 'WM_NORMAL_HINTS')).toContain('minimum size: 480 by 320');
    expect(xprop(win, '_NET_WM_ICON')).toContain('Icon (16 x 16)');
    expect(await app.exec('return [window.outerWidth, window.outerHeight]')).toEqual([1024, 680]);

    const { execFileSync } = await import('node:child_process');
    execFileSync('xdotool', ['windowsize', win, '100', '100']);
    // The page learns the size the window settles at a moment later.
    await waitFor('the window back at its minimum size', async () => {
      const [w, h] = await app!.exec<number[]>('return [window.innerWidth, window.innerHeight]');
      return w >= 480 && h >= 320 ? true : undefined;
    });
  });

  test('zoom keys reach the page and do not zoom it', async () => {
    app = await App.start();
    await app.exec(`
      window.__keys = [];
      window.addEventListener('keydown', (e) => { if (e.ctrlKey && e.key !== 'Control') window.__keys.push(e.key); }, true);
      window.__before = [window.devicePixelRatio, window.innerWidth];
    `);
    await app.chord(Key.Control, '=');
    await app.chord(Key.Control, '=');
    await app.chord(Key.Control, '-');
    await app.chord(Key.Control, '0');
    await waitFor('four key events', () => app!.exec<boolean>('return window.__keys.length === 4'));
    expect(await app.exec('return window.__keys')).toEqual(['=', '=', '-', '0']);
    expect(await app.exec('return [window.devicePixelRatio, window.innerWidth]')).toEqual(
      await app.exec('return window.__before'),
    );
  });

  test('files are served from the executable with the lookup fallbacks', async () => {
    app = await App.start();
    const probe = `
      const r = await fetch(arguments[0]);
      return [r.status, r.headers.get('content-type'), await r.text()];
    `;
    const page = await app.exec<string>('return document.documentElement.outerHTML');
    expect(page).toContain('<div id="app">');
    const [, pageType, pageText] = await app.run<[number, string, string]>(probe, '/');
    expect(pageType).toBe('text/html');
    expect(pageText).toMatch(/^<!doctype html>/);
    for (const p of ['/no/such', '/index.html?pane=x', '/index.html/']) {
      const [status, type, text] = await app.run<[number, string, string]>(probe, p);
      expect([status, type, text]).toEqual([200, 'text/html', pageText]);
    }
    const script = await app.exec<string>('return document.querySelector("script[type=module]").getAttribute("src")');
    expect(script).toMatch(/^\/assets\/index-[A-Za-z0-9_-]{8}\.js$/);
    const [, scriptType, scriptText] = await app.run<[number, string, string]>(probe, script);
    expect(scriptType).toBe('text/javascript');
    expect(scriptText.length).toBeGreaterThan(0);
    const [, upperType, upperText] = await app.run<[number, string, string]>(probe, script.replace('/assets/', '/ASSETS/'));
    expect([upperType, upperText]).toEqual(['text/html', pageText]);
    // The page entry is a chunk the main script imports on demand.
    await waitFor('the lazily loaded entry', () => app!.exec<boolean>('return document.documentElement.dataset.qmStarted === "true"'));
    // The page's query string stays visible to its script.
    expect(await app.exec('return location.search')).toBe('');
  });

  test('the first shell starts at the grid its pane shows, so no resize follows', async () => {
    const home = freshHome();
    writeFileSync(path.join(home, '.bashrc'), 'stty size > "$HOME/start-size"\n');
    app = await App.start({ home, env: { SHELL: '/bin/bash' } });
    const [id] = await waitPanes(app, 1);
    await waitPrompt(app, id);
    const [cols, rows] = await app.exec<number[]>('const t = window.__qmApp.panes.get(arguments[0]).term; return [t.cols, t.rows];', id);
    expect(readFileSync(path.join(home, 'start-size'), 'utf8')).toBe(`${rows} ${cols}\n`);
    expect(cols).toBeGreaterThan(80);
  });

  test('local storage survives closing the window and starting again', async () => {
    const home = freshHome();
    app = await App.start({ home });
    await app.exec('localStorage.setItem("quillmere.probe", "kept")');
    const pid = app.pid;
    expect(pid).toBeDefined();
    await app.exec('window.close()').catch(() => undefined);
    await app.waitForExit();
    await app.quit({ keepHome: true });
    app = await App.start({ home });
    expect(await app.exec('return localStorage.getItem("quillmere.probe")')).toBe('kept');
  });
});
