// The main window of the real program with real shells: splitting from the
// keyboard, the prefix key, closing panes with the question answered in the
// native dialog, zoom, further windows and the shell's own commands.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { answer, dialog, pressInDialog } from './dialogs';
import { App, Key, waitFor, xdotool } from './harness';
import {
  alive,
  child,
  focusedId,
  lineAnswered,
  paneIds,
  prefix,
  runProgram,
  screen,
  shellPid,
  typeLine,
  waitPanes,
  waitPrompt,
  waitScreen,
} from './panePage';

// The size of a shell's terminal as its own side of the pseudo-terminal has it.
function ptySize(pid: number): string {
  return execFileSync('stty', ['-F', readlinkSync(`/proc/${pid}/fd/0`), 'size']).toString().trim();
}

// Records, in the current window's page, the commands it sends to the host and
// the answers it gets back, seen on their way through the page's bridge. An
// answer is recorded before the code that asked goes on with it. The bridge
// object is kept: the engine makes a new one, without the hook, once the page
// holds no reference to it.
async function watchHost(app: App): Promise<void> {
  await app.exec(`
    if (window.__host) return;
    const bridge = window.webkit.messageHandlers.qm;
    const host = (window.__host = { bridge, sent: {}, answers: {} });
    const post = bridge.postMessage.bind(bridge);
    bridge.postMessage = async (m) => {
      host.sent[m.cmd] = (host.sent[m.cmd] ?? 0) + 1;
      const reply = await post(m);
      (host.answers[m.cmd] ??= []).push(reply);
      return reply;
    };`);
}
const sent = (app: App, cmd: string): Promise<number> => app.exec<number>('return window.__host.sent[arguments[0]] ?? 0', cmd);
const answers = (app: App, cmd: string): Promise<unknown[]> => app.exec<unknown[]>('return window.__host.answers[arguments[0]] ?? []', cmd);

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
    const measure = () => app.exec<Record<string, number[]>>(`
      const root = document.querySelector('.layout-root').getBoundingClientRect();
      const out = {};
      for (const [id, p] of window.__qmApp.panes) {
        const r = p.el.getBoundingClientRect();
        out[id] = [r.left - root.left, r.top - root.top, r.width, r.height].map(Math.round);
      }
      out.root = [root.width, root.height].map(Math.round);
      return out;`);
    const wanted = (boxes: Record<string, number[]>): [number[], number[]][] => {
      const [w, h] = boxes.root;
      return [
        [boxes[a], [0, 0, w / 2, h]],
        [boxes[b], [w / 2, 0, w / 2, h / 2]],
        [boxes[c], [w / 2, h / 2, w / 2, h / 2]],
      ];
    };
    const fits = (boxes: Record<string, number[]>) => wanted(boxes).every(([box, want]) => box.every((v, i) => Math.abs(v - want[i]) <= 1));
    const boxes = await waitFor('the A | (B / C) geometry', async () => {
      const m = await measure();
      return fits(m) ? m : undefined;
    }).catch(() => measure());
    for (const [box, want] of wanted(boxes)) box.forEach((v, i) => expect(Math.abs(v - want[i])).toBeLessThanOrEqual(1));
    await waitPrompt(app, c);
  });

  test('the prefix twice types ^A; an unbound key after the prefix is swallowed', async () => {
    const id = await focusedId(app);
    await waitPrompt(app, id);
    const pid = await shellPid(app, id, 'catting');
    await runProgram(app, pid, 'cat -v', 'cat');
    try {
      await app.chord(Key.Control, 'a');
      await app.chord(Key.Control, 'a');
      await app.chord(Key.Enter);
      await lineAnswered(app, id, /^\^A$/);
      await prefix(app, 'y');
      await typeLine(app, 'q');
      // Had the y reached the terminal, the lines would read "yq".
      expect(await lineAnswered(app, id, /q$/)).toEqual(['q', 'q']);
      const lines = await screen(app, id);
      expect(lines.slice(lines.indexOf('^A'), lines.indexOf('^A') + 4)).toEqual(['^A', '^A', 'q', 'q']);
    } finally {
      await app.chord(Key.Control, 'c');
      await waitFor('cat to end', () => (child(pid, 'cat') === undefined ? true : undefined));
    }
  });

  test('Ctrl+A x asks "Close this pane?": no keeps it, yes ends it and its shell', async () => {
    const id = await focusedId(app);
    await waitPrompt(app, id);
    const pid = await shellPid(app, id, 'closing');
    expect(alive(pid)).toBe(true);

    await watchHost(app);
    await prefix(app, 'x');
    await answer(app, 'alt+n');
    // The page has the answer, and has acted on it, once it is recorded.
    await waitFor('the answer no', async () => ((await answers(app, 'plugin:dialog|confirm')).length === 1 ? true : undefined));
    expect(await answers(app, 'plugin:dialog|confirm')).toEqual([{ ok: true, value: false }]);
    expect(await paneIds(app)).toHaveLength(3);
    expect(alive(pid)).toBe(true);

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
    const pid = await shellPid(app, id, 'zooming');
    const grid = () => app.exec<string>('const t = window.__qmApp.panes.get(arguments[0]).term; return `${t.rows} ${t.cols}`', id);
    // What the shell itself reads, once the pseudo-terminal has the page's grid.
    const size = async (tag: string, wanted: (pty: string) => boolean): Promise<string> => {
      await waitFor(`the terminal size for ${tag}`, async () => {
        const pty = ptySize(pid);
        return pty === (await grid()) && wanted(pty) ? true : undefined;
      });
      await typeLine(app, `echo ${tag}=$(stty size)`);
      return (await waitScreen(app, id, new RegExp(`^${tag}=(\\d+ \\d+)$`)))[1];
    };
    const before = await size('before', () => true);
    for (let i = 0; i < 3; i++) await app.chord(Key.Control, '=');
    expect(await app.exec('return window.__qmApp.fontSize')).toBe(17);
    const zoomed = await size('zoomed', (pty) => pty !== before);
    const [r0, c0] = before.split(' ').map(Number);
    const [r1, c1] = zoomed.split(' ').map(Number);
    expect(r1).toBeLessThan(r0);
    expect(c1).toBeLessThan(c0);
    await app.chord(Key.Control, '0');
    expect(await app.exec('return window.__qmApp.fontSize')).toBe(14);
    expect(await size('reset', (pty) => pty === before)).toBe(before);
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
    // Closing the window ends its shell.
    const pid = await shellPid(app, first, 'second');
    await app.run('await window.__qm.invoke("plugin:window|close")').catch(() => undefined);
    await app.switchToLabel('main');
    await waitFor('the window to go', async () => ((await app.labels()).includes(label) ? undefined : true));
    await waitFor('its shell to end', () => (alive(pid) ? undefined : true));
  });

  test('a shell that asks for a new window twice at once gets one', async () => {
    const id = await focusedId(app);
    const before = await app.labels();
    await watchHost(app);
    const create = 'plugin:webview|create_webview_window';
    const asked = await sent(app, create);
    await typeLine(app, 'quillmere window; quillmere window; echo printed-$((6 * 7))');
    // Output is handled in order: once the line after them is shown, both
    // requests have been read, and a window asked for has been asked of the host.
    await waitScreen(app, id, /^printed-42$/);
    expect((await sent(app, create)) - asked).toBe(1);
    await waitFor('the new window', async () => ((await answers(app, create)).length === asked + 1 ? true : undefined));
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
    // completes a unique name (control characters and all) once it has read the
    // folder, and Return takes it. Return before that leaves the chooser open,
    // so it is pressed again until the chooser goes; the page's record of the
    // answer tells which file it was.
    async function pick(start: string): Promise<unknown> {
      const picks = (await answers(app, 'pick_file')).length;
      await app.chord(Key.Control, Key.Shift, 'o');
      const chooser = await dialog(app);
      pressInDialog(app, chooser, 'ctrl+l');
      xdotool('type', '--delay', '20', start);
      await waitFor(
        'the chooser to take the file',
        async () => {
          if (!pressInDialog(app, chooser, 'Return')) return true;
          await new Promise((r) => setTimeout(r, 500));
          return app.xDialogs().includes(chooser) ? undefined : true;
        },
        30_000,
      );
      const all = await waitFor('the answer', async () => {
        const a = await answers(app, 'pick_file');
        return a.length > picks ? a : undefined;
      });
      return all.at(-1);
    }

    test('a picked file is typed quoted; one whose name holds control characters types nothing', async () => {
      const id = await focusedId(app);
      const plain = path.join(app.home, 'plain');
      const evil = path.join(app.home, 'evil');
      mkdirSync(plain);
      mkdirSync(evil);
      writeFileSync(path.join(plain, 'my notes.txt'), '');
      writeFileSync(path.join(evil, 'x\u0015y\rz'), '');
      const pid = await shellPid(app, id, 'picking');
      await watchHost(app);
      await runProgram(app, pid, 'cat -v', 'cat');
      try {
        expect(await pick(`${plain}/my`)).toEqual({ ok: true, value: path.join(plain, 'my notes.txt') });
        await app.exec('window.__qmApp.focusedPane().focus()');
        await app.chord(Key.Enter);
        expect(await lineAnswered(app, id, /notes/)).toEqual(Array(2).fill(`'${plain}/my notes.txt'`));

        expect(await pick(`${evil}/x`)).toEqual({ ok: true, value: path.join(evil, 'x\u0015y\rz') });
        await app.exec('window.__qmApp.focusedPane().focus()');
        await typeLine(app, 'after');
        // The line holds only what was typed after the dialog: the name typed nothing.
        expect(await lineAnswered(app, id, /after$/)).toEqual(['after', 'after']);
        expect((await screen(app, id)).join('\n')).not.toMatch(/evil/);
      } finally {
        await app.chord(Key.Control, 'c');
        await waitFor('cat to end', () => (child(pid, 'cat') === undefined ? true : undefined));
      }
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
