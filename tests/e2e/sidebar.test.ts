// The file sidebar of the real program: the focused pane's folder as a live tree,
// driven from the keyboard, typing paths and changing folders in a real shell,
// resized by its handle, with the core's watcher thread living as long as it is
// open.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, freshHome, Key, threadsNamed, waitFor } from './harness';
import { child, focusedId, lineAnswered, prefix, runProgram, shellPid, typeLine, waitPanes, waitPrompt, waitScreen } from './panePage';

const WATCH_THREAD = 'qm-fs-watch';

const rowPaths = (app: App): Promise<string[]> =>
  app.exec<string[]>('return [...document.querySelectorAll(".sidebar .ft-row")].map((r) => r.dataset.path)');
const selectedPath = (app: App): Promise<string | null> =>
  app.exec<string | null>('return document.querySelector(".sidebar .ft-row.selected")?.dataset.path ?? null');
const rootPath = (app: App): Promise<string> => app.exec<string>('return document.querySelector(".sidebar .ft-root").title');
const sidebarFocused = (app: App): Promise<boolean> => app.exec<boolean>('return window.__qmApp.fileTree.isFocused');
const sidebarWidth = (app: App): Promise<number> => app.exec<number>('return document.querySelector(".sidebar").getBoundingClientRect().width');
const paneCwd = (app: App, id: string): Promise<string | null> => app.exec('return window.__qmApp.panes.get(arguments[0]).cwd', id);

async function waitRow(app: App, p: string): Promise<void> {
  await waitFor(`the row of ${p}`, async () => ((await rowPaths(app)).includes(p) ? true : undefined));
}

async function waitRoot(app: App, dir: string): Promise<void> {
  await waitFor(`the root ${dir}`, async () => ((await rootPath(app)) === dir ? true : undefined));
}

/** Gives the sidebar the keys (opening it when closed, focusing it when open). */
async function focusSidebar(app: App): Promise<void> {
  if (await sidebarFocused(app)) return;
  await prefix(app, 'e');
  await waitFor('the sidebar to take the keys', async () => ((await sidebarFocused(app)) ? true : undefined));
}

/** Moves the selection to the row of `p` from the keyboard. */
async function selectRow(app: App, p: string): Promise<void> {
  await waitRow(app, p);
  const index = (await rowPaths(app)).indexOf(p);
  await app.type('g' + 'j'.repeat(index));
  await waitFor(`${p} selected`, async () => ((await selectedPath(app)) === p ? true : undefined));
}

describe('the file sidebar', () => {
  let app: App;
  let pid: number;
  let pane: string;
  let home: string;
  beforeAll(async () => {
    app = await App.start();
    home = app.home;
    pid = app.pid!;
    [pane] = await waitPanes(app, 1);
    await waitPrompt(app, pane);
    // A backslash is a name character here: typed quoted, it must survive the shell.
    writeFileSync(path.join(home, 'a\\b c.txt'), 'copied text\n');
    mkdirSync(path.join(home, 'proj'));
    writeFileSync(path.join(home, 'proj', 'inner.txt'), '');
    mkdirSync(path.join(home, 'proj', 'pend'));
    mkdirSync(path.join(home, 'many'));
    for (let i = 0; i < 100; i++) writeFileSync(path.join(home, 'many', `f${String(i).padStart(3, '0')}`), '');
    mkdirSync(path.join(home, 'evil'));
    writeFileSync(path.join(home, 'evil', 'x\u0015y\rz'), '');
  });
  afterAll(async () => {
    await app?.quit();
  });

  test('Ctrl+A e shows the pane\'s folder, live: a file made outside appears by itself; l expands a folder', async () => {
    await prefix(app, 'e');
    await waitRoot(app, home);
    await waitRow(app, path.join(home, 'a\\b c.txt'));
    expect(await sidebarFocused(app)).toBe(true);
    await waitFor('the watcher thread', () => (threadsNamed(pid, WATCH_THREAD) === 1 ? true : undefined));

    // Nothing but the watcher brings the new file in: a sidebar that never updates
    // fails the wait, however long the machine takes.
    writeFileSync(path.join(home, 'fresh.txt'), '');
    await waitRow(app, path.join(home, 'fresh.txt'));

    await selectRow(app, path.join(home, 'proj'));
    await app.type('l');
    await waitRow(app, path.join(home, 'proj', 'inner.txt'));
  });

  test('Enter on a file types its path quoted: cp, Enter on it, a name and Enter copies it', async () => {
    await app.chord(Key.Escape);
    await waitFor('the pane to have the keys', async () => ((await sidebarFocused(app)) ? undefined : true));
    await app.type('cp ');
    await focusSidebar(app);
    await selectRow(app, path.join(home, 'a\\b c.txt'));
    await app.chord(Key.Enter);
    await waitFor('the pane to have the keys', async () => ((await sidebarFocused(app)) ? undefined : true));
    await typeLine(app, ' copy.txt');
    await waitFor('the copy', () => (existsSync(path.join(home, 'copy.txt')) ? true : undefined));
    expect(readFileSync(path.join(home, 'copy.txt'), 'utf8')).toBe('copied text\n');
  });

  test('c moves the shell to a folder and the root follows', async () => {
    const proj = path.join(home, 'proj');
    await focusSidebar(app);
    await selectRow(app, proj);
    await app.type('c');
    await waitFor('the shell in proj', async () => ((await paneCwd(app, pane)) === proj ? true : undefined));
    await waitRoot(app, proj);
    await waitPrompt(app, pane);
    await typeLine(app, 'pwd');
    await waitScreen(app, pane, new RegExp(`^${proj.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`));
  });

  // Typed with the bug, the line would run as "touch RAN cd '…/pend'": RAN and cd made.
  test('c with text already on the command line runs only the cd and leaves that text unrun', async () => {
    const proj = path.join(home, 'proj');
    const pend = path.join(proj, 'pend');
    // The pane has the keys after the test before; an Escape there would reach the shell.
    expect(await sidebarFocused(app)).toBe(false);
    await app.type('touch RAN ');
    await waitScreen(app, pane, /# touch RAN $/);
    await focusSidebar(app);
    await selectRow(app, pend);
    await app.type('c');
    await waitFor('the shell in pend', async () => ((await paneCwd(app, pane)) === pend ? true : undefined));
    await waitPrompt(app, pane);
    expect([existsSync(path.join(proj, 'RAN')), existsSync(path.join(proj, 'cd')), existsSync(path.join(pend, 'RAN'))]).toEqual([false, false, false]);
    await typeLine(app, 'cd ..');
    await waitFor('the shell back in proj', async () => ((await paneCwd(app, pane)) === proj ? true : undefined));
    await waitPrompt(app, pane);
  });

  test('holding j through 100 files keeps the selection inside the body', async () => {
    const many = path.join(home, 'many');
    await typeLine(app, 'cd ../many');
    await waitRoot(app, many);
    await waitRow(app, path.join(many, 'f099'));
    await focusSidebar(app);
    await app.type('g' + 'j'.repeat(99));
    await waitFor('the last file selected', async () => ((await selectedPath(app)) === path.join(many, 'f099') ? true : undefined));
    const [row, body] = await app.exec<{ top: number; bottom: number }[]>(`
      return [".sidebar .ft-row.selected", ".sidebar .ft-body"].map((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return { top: r.top, bottom: r.bottom };
      });`);
    expect(row.top).toBeGreaterThanOrEqual(body.top);
    expect(row.bottom).toBeLessThanOrEqual(body.bottom);
    // Closed and opened again, the view comes back scrolled where it was.
    const scrolled = () => app.exec<number>('return document.querySelector(".sidebar .ft-body").scrollTop');
    const offset = await scrolled();
    expect(offset).toBeGreaterThan(0);
    await prefix(app, 'e');
    await waitFor('the sidebar to close', async () => ((await app.exec('return window.__qmApp.fileTree.isOpen')) ? undefined : true));
    await prefix(app, 'e');
    await waitFor('the sidebar to take the keys', async () => ((await sidebarFocused(app)) ? true : undefined));
    expect(await scrolled()).toBe(offset);
  });

  test('a name with control characters types nothing', async () => {
    const evil = path.join(home, 'evil');
    await app.chord(Key.Escape);
    await typeLine(app, 'cd ../evil');
    await waitRoot(app, evil);
    const shell = await shellPid(app, pane, 'evil');
    await runProgram(app, shell, 'cat -v', 'cat');
    try {
      await focusSidebar(app);
      await selectRow(app, path.join(evil, 'x\u0015y\rz'));
      await app.chord(Key.Enter);
      await app.chord(Key.Escape);
      await waitFor('the pane to have the keys', async () => ((await sidebarFocused(app)) ? undefined : true));
      await typeLine(app, 'after');
      // The line holds only what was typed after Enter: the name typed nothing.
      expect(await lineAnswered(app, pane, /after$/)).toEqual(['after', 'after']);
    } finally {
      await app.chord(Key.Control, 'c');
      await waitFor('cat to end', () => (child(shell, 'cat') === undefined ? true : undefined));
    }
  });

  test('dragging the handle 100 px to the right widens the sidebar by 100 and stores it once', async () => {
    await app.exec(`
      window.__widthWrites = [];
      const set = Storage.prototype.setItem;
      Storage.prototype.setItem = function (k, v) {
        if (k === 'quillmere.sidebar.width') window.__widthWrites.push(v);
        return set.call(this, k, v);
      };`);
    const before = await sidebarWidth(app);
    const handle = await app.exec<{ x: number; y: number }>(`
      const r = document.querySelector(".sidebar .ft-resizer").getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
    const at = (dx: number) => ({ type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(handle.x + dx), y: Math.round(handle.y) });
    await app.session.call('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [at(0), { type: 'pointerDown', button: 0 }, at(30), at(60), at(100), { type: 'pointerUp', button: 0 }],
        },
      ],
    });
    await app.session.call('DELETE', '/actions');
    await waitFor('the wider sidebar', async () => ((await sidebarWidth(app)) === before + 100 ? true : undefined));
    expect(await app.exec('return window.__widthWrites')).toEqual([String(before + 100)]);
    expect(await app.exec('return document.body.style.cursor')).toBe('');
  });

  test('the watcher thread ends when the sidebar closes, and with a second window that had it open', async () => {
    await focusSidebar(app);
    await prefix(app, 'e');
    await waitFor('the watcher thread to end', () => (threadsNamed(pid, WATCH_THREAD) === 0 ? true : undefined));
    await prefix(app, 'e');
    await waitFor('the watcher thread', () => (threadsNamed(pid, WATCH_THREAD) === 1 ? true : undefined));

    await app.chord(Key.Escape);
    await prefix(app, 'n');
    const label = await waitFor('the new window', async () => (await app.labels()).find((l) => l.startsWith('qm-win-')));
    await app.switchToLabel(label);
    const [first] = await waitPanes(app, 1);
    await waitPrompt(app, first);
    await app.exec('window.__qmApp.panes.get(arguments[0]).focus()', first);
    await prefix(app, 'e');
    await waitFor('a second watcher thread', () => (threadsNamed(pid, WATCH_THREAD) === 2 ? true : undefined));
    await app.run('await window.__qm.invoke("plugin:window|close")').catch(() => undefined);
    await app.switchToLabel('main');
    await waitFor('the window to go', async () => ((await app.labels()).includes(label) ? undefined : true));
    await waitFor('its watcher thread to end', () => (threadsNamed(pid, WATCH_THREAD) === 1 ? true : undefined));
  });
});

test('a width set with > survives starting again with the same home', async () => {
  const home = freshHome();
  let app = await App.start({ home });
  try {
    const [id] = await waitPanes(app, 1);
    await waitPrompt(app, id);
    expect(await focusedId(app)).toBe(id);
    await prefix(app, 'e');
    await waitFor('the sidebar to take the keys', async () => ((await sidebarFocused(app)) ? true : undefined));
    const before = await sidebarWidth(app);
    await app.type('>');
    await waitFor('the wider sidebar', async () => ((await sidebarWidth(app)) === before + 20 ? true : undefined));
    await app.exec('window.close()').catch(() => undefined);
    await app.waitForExit();
    await app.quit({ keepHome: true });
    app = await App.start({ home });
    await waitPanes(app, 1);
    await prefix(app, 'e');
    await waitFor('the stored width', async () => ((await sidebarWidth(app)) === before + 20 ? true : undefined));
  } finally {
    await app.quit();
  }
});
