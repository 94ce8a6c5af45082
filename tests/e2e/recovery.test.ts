// A page that goes away never stops a shell: when the web process is killed the
// shells run on, and every window shows its page again by itself with its panes
// back; a page reloaded by hand takes its panes back the same way.
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, waitFor, xdotool } from './harness';
import { paneIds, shellPid, sleep, typeLine, waitPanes, waitPrompt } from './panePage';

const tick = (app: App): number => {
  try {
    return Number(readFileSync(path.join(app.home, 'tick'), 'utf8').trim()) || 0;
  } catch {
    return 0;
  }
};

// Rising over a second, as a running counter does.
async function rising(app: App): Promise<void> {
  const before = tick(app);
  await waitFor('the counter to rise', async () => (tick(app) > before + 100 ? true : undefined));
}

// The window's page is back and shows `id` again; while the page reloads the
// driver may refuse a script.
async function shownAgain(app: App, label: string, id: string): Promise<void> {
  await waitFor(
    `${label} to show ${id} again`,
    async () => {
      try {
        await app.switchToLabel(label);
        return (await app.exec<boolean>('return !!window.__qmApp?.panes.has(arguments[0])', id)) ? true : undefined;
      } catch {
        return undefined;
      }
    },
    30_000,
  );
}

const noticeText = (app: App): Promise<string> =>
  app.exec<string>("return document.querySelector('.pane-notice')?.textContent ?? ''");

// Types into the program's window with real X key events: once its web
// process has been killed, the driver's session is gone with it.
function xKeys(app: App, label: string, ...keys: string[]): void {
  const win = app.xWindowOf(label);
  if (!win) throw new Error(`no X window for ${label}`);
  xdotool('windowfocus', '--sync', win);
  xdotool('key', '--clearmodifiers', '--delay', '15', ...keys);
}

function xType(app: App, label: string, line: string): void {
  const win = app.xWindowOf(label);
  if (!win) throw new Error(`no X window for ${label}`);
  xdotool('windowfocus', '--sync', win);
  xdotool('type', '--delay', '15', line);
  xdotool('key', '--delay', '15', 'Return');
}

const readNumber = (file: string): number | undefined => {
  try {
    return Number(readFileSync(file, 'utf8').trim()) || undefined;
  } catch {
    return undefined;
  }
};

describe('a page that goes away', () => {
  let app: App;
  beforeAll(async () => {
    app = await App.start();
  });
  afterAll(async () => {
    await app?.quit();
  });

  test('a page reloaded by hand takes its pane back, the same shell, and says the view was restarted', async () => {
    const [a] = await waitPanes(app, 1);
    await waitPrompt(app, a);
    const pid = await shellPid(app, a, 'first');
    await app.exec('location.reload()');
    await sleep(500);
    await shownAgain(app, 'main', a);
    expect(await paneIds(app)).toEqual([a]);
    expect(await noticeText(app)).toMatch(/The view was restarted/);
    expect(await shellPid(app, a, 'again')).toBe(pid);
    // The page spawned no pane of its own that outlived the start.
    expect(await app.invoke<string[]>('list_panes')).toEqual([a]);
  });

  test('killing the web process stops no shell; both windows come back with their panes, and keys reach the same shells', async () => {
    await app.switchToLabel('main');
    const [a] = await waitPanes(app, 1);
    await waitPrompt(app, a);
    const pidA = await shellPid(app, a, 'before');
    await typeLine(app, 'i=0; while :; do i=$((i+1)); echo $i > ~/tick; echo line $i; done');
    await rising(app);

    await app.exec('window.__qmApp.newWindow()');
    const second = await waitFor('a second window', async () => (await app.labels()).find((l) => l.startsWith('qm-win-')));
    await app.switchToLabel(second);
    const [b] = await waitPanes(app, 1);
    await waitPrompt(app, b);
    const pidB = await shellPid(app, b, 'before');

    const killed = app.webProcesses();
    expect(killed.length).toBeGreaterThan(0);
    for (const p of killed) process.kill(p, 'SIGKILL');
    await rising(app);
    await sleep(1000);
    await rising(app);

    // Each window shows its page again: keys typed into it reach its shell.
    const answered = async (label: string, file: string, keys: () => void): Promise<number> =>
      waitFor(
        `${label} to take keys again`,
        async () => {
          keys();
          return waitFor(`${file}`, () => readNumber(path.join(app.home, file)), 3_000).catch(() => undefined);
        },
        60_000,
      );
    expect(await answered(second, 'b-pid', () => xType(app, second, 'echo $$ > ~/b-pid'))).toBe(pidB);
    expect(
      await answered('main', 'a-pid', () => {
        xKeys(app, 'main', 'ctrl+c');
        xType(app, 'main', 'echo $$ > ~/a-pid');
      }),
    ).toBe(pidA);
  });
});
