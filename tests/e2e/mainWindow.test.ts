// The main window of the real program with real shells: splitting from the
// keyboard, the prefix key, closing panes with the question answered in the
// native dialog, zoom, further windows and the shell's own commands.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, Key, waitFor, xdotool } from './harness';

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const paneIds = (app: App): Promise<string[]> => app.exec<string[]>('return [...window.__qmApp.panes.keys()]');
const focusedId = (app: App): Promise<string> => app.exec<string>('return window.__qmApp.layout.focused');

// The pane's whole buffer, trailing blanks cut.
const screen = (app: App, id: string): Promise<string[]> =>
  app.exec<string[]>(
    `const b = window.__qmApp.panes.get(arguments[0]).term.buffer.active;
     const lines = [];
     for (let i = 0; i < b.length; i++) lines.push(b.getLine(i).translateToString(true));
     return lines;`,
    id,
  );

async function waitScreen(app: App, id: string, pattern: RegExp, what = String(pattern)): Promise<RegExpMatchArray> {
  return waitFor(`${what} in ${id}`, async () => {
    for (const line of await screen(app, id)) {
      const m = line.match(pattern);
      if (m) return m;
    }
    return undefined;
  });
}

// A shell has drawn its prompt once it has reported its folder.
const waitPrompt = (app: App, id: string): Promise<string> =>
  waitFor(`the prompt of ${id}`, () => app.exec<string | null>('return window.__qmApp.panes.get(arguments[0]).cwd', id).then((c) => c ?? undefined));

async function typeLine(app: App, text: string): Promise<void> {
  await app.type(text);
  await app.chord(Key.Enter);
}

async function prefix(app: App, key: string): Promise<void> {
  await app.chord(Key.Control, 'a');
  await app.chord(key);
}

async function waitPanes(app: App, n: number): Promise<string[]> {
  return waitFor(`${n} panes`, async () => {
    const ids = await paneIds(app);
    return ids.length === n ? ids : undefined;
  });
}

// The process of a pane's shell, as the shell itself tells it.
async function shellPid(app: App, id: string, tag: string): Promise<number> {
  await typeLine(app, `echo ${tag}=$$`);
  return Number((await waitScreen(app, id, new RegExp(`^${tag}=(\\d+)$`)))[1]);
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function dialog(app: App): Promise<string> {
  return waitFor('a dialog', () => {
    const d = app.xDialogs();
    return d.length === 1 ? d[0] : undefined;
  });
}

async function answer(app: App, keys: string): Promise<void> {
  const d = await dialog(app);
  xdotool('windowfocus', d);
  await sleep(150);
  xdotool('key', '--clearmodifiers', keys);
  await waitFor('the dialog to go', () => (app.xDialogs().length === 0 ? true : undefined));
}

describe('one main window', () => {
  let app: App;
  beforeAll(async () => {
    app = await App.start();
  });
  afterAll(async () => {
    await app?.quit();
  });

  test('starts with one pane and its prompt, in the home folder', async () => {
    const [id] = await waitPanes(app, 1);
    expect(await waitPrompt(app, id)).toBe(app.home);
    expect(await focusedId(app)).toBe(id);
  });

  test('Ctrl+A \\ then Ctrl+A - gives A | (B / C)', async () => {
    await prefix(app, '\\');
    await waitPanes(app, 2);
    await prefix(app, '-');
    const [a, b, c] = await waitPanes(app, 3);
    expect(await focusedId(app)).toBe(c);
    await sleep(100);
    const boxes = await app.exec<Record<string, number[]>>(`
      const root = document.querySelector('.layout-root').getBoundingClientRect();
      const out = {};
      for (const [id, p] of window.__qmApp.panes) {
        const r = p.el.getBoundingClientRect();
        out[id] = [r.left - root.left, r.top - root.top, r.width, r.height].map(Math.round);
      }
      out.root = [root.width, root.height].map(Math.round);
      return out;`);
    const [w, h] = boxes.root;
    const near = (v: number, want: number) => expect(Math.abs(v - want)).toBeLessThanOrEqual(1);
    for (const [box, want] of [
      [boxes[a], [0, 0, w / 2, h]],
      [boxes[b], [w / 2, 0, w / 2, h / 2]],
      [boxes[c], [w / 2, h / 2, w / 2, h / 2]],
    ] as const) {
      box.forEach((v, i) => near(v, want[i]));
    }
    await waitPrompt(app, c);
  });

  test('the prefix twice types ^A; an unbound key after the prefix is swallowed', async () => {
    const id = await focusedId(app);
    await typeLine(app, 'cat -v');
    await sleep(300);
    await app.chord(Key.Control, 'a');
    await app.chord(Key.Control, 'a');
    await app.chord(Key.Enter);
    await prefix(app, 'y');
    await typeLine(app, 'q');
    await waitScreen(app, id, /^q$/);
    const lines = await screen(app, id);
    const at = lines.indexOf('^A');
    expect(at).toBeGreaterThan(0);
    // The echo of the line, then cat's copy of it.
    expect(lines.slice(at, at + 4)).toEqual(['^A', '^A', 'q', 'q']);
    await app.chord(Key.Control, 'c');
  });

  test('Ctrl+A x asks "Close this pane?": no keeps it, yes ends it and its shell', async () => {
    const id = await focusedId(app);
    await waitPrompt(app, id);
    const pid = await shellPid(app, id, 'closing');
    expect(alive(pid)).toBe(true);

    await prefix(app, 'x');
    await answer(app, 'alt+n');
    await sleep(300);
    expect(await paneIds(app)).toHaveLength(3);

    await prefix(app, 'x');
    await answer(app, 'alt+y');
    await waitPanes(app, 2);
    expect(await paneIds(app)).not.toContain(id);
    await waitFor('the shell to end', () => (alive(pid) ? undefined : true));
  });

  test('exit in a pane removes it', async () => {
    const id = await focusedId(app);
    await waitPrompt(app, id);
    await typeLine(app, 'exit');
    const [left] = await waitPanes(app, 1);
    expect(left).not.toBe(id);
    expect(await focusedId(app)).toBe(left);
  });

  test('Ctrl+= three times makes the grid smaller; Ctrl+0 brings it back', async () => {
    const id = await focusedId(app);
    const size = async (tag: string): Promise<string> => {
      await typeLine(app, `echo ${tag}=$(stty size)`);
      return (await waitScreen(app, id, new RegExp(`^${tag}=(\\d+ \\d+)$`)))[1];
    };
    const before = await size('before');
    for (let i = 0; i < 3; i++) await app.chord(Key.Control, '=');
    expect(await app.exec('return window.__qmApp.fontSize')).toBe(17);
    await sleep(300);
    const zoomed = await size('zoomed');
    const [r0, c0] = before.split(' ').map(Number);
    const [r1, c1] = zoomed.split(' ').map(Number);
    expect(r1).toBeLessThan(r0);
    expect(c1).toBeLessThan(c0);
    await app.chord(Key.Control, '0');
    await sleep(300);
    expect(await size('reset')).toBe(before);
  });

  test('Ctrl+A n opens a "qm-win-…-0" window whose first pane starts in the folder of the focused one', async () => {
    const dir = path.join(app.home, 'a b');
    mkdirSync(dir);
    const id = await focusedId(app);
    await typeLine(app, "cd ~/'a b'");
    await waitFor('the new folder', async () => ((await app.exec('return window.__qmApp.panes.get(arguments[0]).cwd', id)) === dir ? true : undefined));
    await prefix(app, 'n');
    const label = await waitFor('the new window', async () => (await app.labels()).find((l) => /^qm-win-[0-9a-z]+-0$/.test(l)));
    await app.switchToLabel(label);
    const [first] = await waitPanes(app, 1);
    await waitPrompt(app, first);
    await app.exec('window.__qmApp.panes.get(arguments[0]).focus()', first);
    await typeLine(app, 'pwd');
    await waitScreen(app, first, new RegExp(`^${dir.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`));
    await app.run('await window.__qm.invoke("plugin:window|close")').catch(() => undefined);
    await app.switchToLabel('main');
    await waitFor('the window to go', async () => ((await app.labels()).includes(label) ? undefined : true));
  });

  test('a program that asks for a new window twice at once gets one', async () => {
    const before = await app.labels();
    await typeLine(app, "printf '\\033]5170;window\\a'; printf '\\033]5170;window\\a'");
    await waitFor('a new window', async () => ((await app.labels()).length > before.length ? true : undefined));
    await sleep(1000);
    const opened = (await app.labels()).filter((l) => !before.includes(l));
    expect(opened).toHaveLength(1);
    expect(opened[0]).toMatch(/^qm-win-[0-9a-z]+-1$/);
    await app.switchToLabel(opened[0]);
    await waitPanes(app, 1);
    await app.run('await window.__qm.invoke("plugin:window|close")').catch(() => undefined);
    await app.switchToLabel('main');
  });

  describe('the file dialog', () => {
    // Picks a file in the chooser by the start of its path: the location entry
    // completes a unique name (control characters and all), and Return takes it.
    async function pick(start: string): Promise<void> {
      await app.chord(Key.Control, Key.Shift, 'o');
      const chooser = await dialog(app);
      xdotool('windowfocus', chooser);
      await sleep(200);
      xdotool('key', '--clearmodifiers', 'ctrl+l');
      xdotool('type', '--delay', '20', start);
      await sleep(700);
      xdotool('key', 'Return');
      await waitFor('the chooser to go', () => (app.xDialogs().length === 0 ? true : undefined));
    }

    test('a picked file is typed quoted; one whose name holds control characters types nothing', async () => {
      const id = await focusedId(app);
      const plain = path.join(app.home, 'plain');
      const evil = path.join(app.home, 'evil');
      mkdirSync(plain);
      mkdirSync(evil);
      writeFileSync(path.join(plain, 'my notes.txt'), '');
      writeFileSync(path.join(evil, 'x\u0015y\rz'), '');
      await typeLine(app, 'cat -v');
      await sleep(300);

      await pick(`${plain}/my`);
      await app.exec('window.__qmApp.focusedPane().focus()');
      await app.chord(Key.Enter);
      await waitScreen(app, id, new RegExp(`^'${plain}/my notes\\.txt'$`));

      // What the dialog answered, seen on its way to the page.
      await app.exec(`
        const bridge = window.webkit.messageHandlers.qm;
        const post = bridge.postMessage.bind(bridge);
        bridge.postMessage = async (m) => {
          const reply = await post(m);
          if (m.cmd === 'pick_file') window.__picked = reply;
          return reply;
        };`);
      await pick(`${evil}/x`);
      expect(await app.exec('return window.__picked')).toEqual({ ok: true, value: path.join(evil, 'x\u0015y\rz') });
      await app.exec('window.__qmApp.focusedPane().focus()');
      await typeLine(app, 'after');
      await waitScreen(app, id, /^after$/);
      const lines = await screen(app, id);
      const at = lines.lastIndexOf('after');
      // cat's copy of the line comes right after its echo: nothing was typed before it.
      expect(lines.slice(at - 1, at + 1)).toEqual(['after', 'after']);
      expect(lines.join('\n')).not.toMatch(/evil/);
      await app.chord(Key.Control, 'c');
    });
  });
});

test('exit in the last pane closes the window and the program ends', async () => {
  const app = await App.start();
  try {
    const [id] = await waitPanes(app, 1);
    await waitPrompt(app, id);
    await typeLine(app, 'exit');
    await app.waitForExit();
  } finally {
    await app.quit();
  }
});
