// The main window as a user meets it, driven by real X key events (xdotool into
// the program's window; WebDriver only reads the page): keys typed the moment the
// window shows reach its first shell, panes shown again draw their screen at
// once, emoji take two cells as they do for the shell, and typed text reaches the
// shell byte for byte.
import { execFileSync, spawn } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, ownClipboard, waitFor, xdotool } from './harness';
import { backgroundedIds, screen, sleep, waitPanes, waitPrompt, waitScreen } from './panePage';

// Keys and text go to the window with this label, as if typed on its keyboard.
function xKeys(app: App, label: string, ...keys: string[]): void {
  xdotool('windowfocus', '--sync', app.xWindowOf(label)!);
  xdotool('key', '--clearmodifiers', '--delay', '30', ...keys);
}
function xType(app: App, label: string, text: string): void {
  xdotool('windowfocus', '--sync', app.xWindowOf(label)!);
  xdotool('type', '--delay', '30', text);
}

// How many colours the screenshot shows inside the pane's character grid: one
// or two for a grid nothing is drawn on, dozens once text is.
async function gridColours(app: App, id: string): Promise<number> {
  const [x, y, w, h] = await app.exec<number[]>(
    `const r = window.__qmApp.panes.get(arguments[0]).el.querySelector('.xterm-screen').getBoundingClientRect();
     return [r.left, r.top, r.width, r.height].map(Math.floor);`,
    id,
  );
  const png = await app.screenshot();
  const crop = `${w - 4}x${h - 4}+${x + 2}+${y + 2}`;
  return Number(execFileSync('convert', ['png:-', '-crop', crop, '+repage', '-format', '%k', 'info:'], { input: png }).toString());
}

// A pane left blank stays blank until its program writes again, so waiting for
// the pixels to show text cannot hide a pane that failed to draw.
async function expectDrawn(app: App, id: string): Promise<void> {
  await waitFor(`text on the screen of ${id}`, async () => ((await gridColours(app, id)) > 8 ? true : undefined)).catch(() => undefined);
  expect(await gridColours(app, id)).toBeGreaterThan(8);
}

// Waits until the pane's shell runs this program, so what is typed next reaches
// the program and not the shell's line editor.
async function waitProgram(app: App, name: string): Promise<void> {
  await waitFor(`${name} to run`, () => {
    try {
      const shells = execFileSync('pgrep', ['-d,', '-P', String(app.pid)]).toString().trim();
      return execFileSync('pgrep', ['-x', name, '-P', shells]).toString().trim() || undefined;
    } catch {
      return undefined;
    }
  });
}

// The cells of a buffer line: each cell's characters ('' for the second half of a wide one).
const cellsOf = (app: App, id: string, pattern: string): Promise<string[] | null> =>
  app.exec<string[] | null>(
    `const b = window.__qmApp.panes.get(arguments[0]).term.buffer.active;
     for (let i = b.length - 1; i >= 0; i--) {
       const line = b.getLine(i);
       if (!new RegExp(arguments[1], 'u').test(line.translateToString(true))) continue;
       const cells = [];
       for (let x = 0; x < line.length; x++) cells.push(line.getCell(x).getChars());
       return cells;
     }
     return null;`,
    id,
    pattern,
  );

// The hex bytes od printed after the command line that ran it (the terminal's
// echo of what was typed comes first).
async function odBytes(app: App, id: string, command: string): Promise<string> {
  const lines = await screen(app, id);
  const after = lines.slice(lines.findLastIndex((l) => l.endsWith(command)) + 1);
  const out: string[] = [];
  for (const line of after.slice(after.findIndex((l) => /^( [0-9a-f]{2})+$/.test(l)))) {
    if (!/^( [0-9a-f]{2})+$/.test(line)) break;
    out.push(line.trim());
  }
  return out.join(' ');
}

test('keys typed as soon as the window shows reach the first shell, in order', async () => {
  // One shell loop finds the window the moment it is mapped and types at once, in
  // the same process, so nothing the test runner does comes between the two. How
  // soon that is depends on the machine; what is checked is that every key typed
  // before the page and its shell were ready arrives, and in order.
  const typing = spawn(
    'sh',
    [
      '-c',
      `until w=$(xdotool search --onlyvisible --name '^Quillmere$' 2>/dev/null | head -n1) && [ -n "$w" ]; do sleep 0.005; done
       xdotool windowfocus --sync "$w" type --delay 15 'echo EARLX' && exec xdotool key --delay 15 BackSpace Y Return`,
    ],
    { stdio: 'ignore' },
  );
  const typed = new Promise<number | null>((resolve) => typing.once('exit', resolve));
  let app: App | undefined;
  try {
    app = await App.start();
    expect(await typed).toBe(0);
    const [id] = await waitPanes(app, 1);
    await waitScreen(app, id, /^EARLY$/);
    expect((await screen(app, id)).filter((l) => /EARL/.test(l))).toEqual([expect.stringMatching(/ echo EARLY$/), 'EARLY']);
  } finally {
    typing.kill();
    await app?.quit();
  }
});

describe('in one main window', () => {
  let app: App;
  let a: string;
  beforeAll(async () => {
    app = await App.start();
    [a] = await waitPanes(app, 1);
    await waitPrompt(app, a);
    await waitFor('the X window', () => app.xWindowOf('main'));
  });
  afterAll(async () => {
    await app?.quit();
  });

  test('a pane shown again at its old size draws its screen at once: after an unzoom, and back from the background', async () => {
    xType(app, 'main', 'ls /');
    xKeys(app, 'main', 'Return');
    await waitScreen(app, a, /\busr\b/);
    xKeys(app, 'main', 'ctrl+a', 'backslash');
    const [, b] = await waitPanes(app, 2);
    await waitPrompt(app, b);
    xType(app, 'main', 'echo right side');
    xKeys(app, 'main', 'Return');
    await waitScreen(app, b, /^right side$/);
    await expectDrawn(app, a);

    xKeys(app, 'main', 'ctrl+a', 'z');
    await waitFor('the zoom', async () => ((await app.exec('return window.__qmApp.layout.zoomed')) === b ? true : undefined));
    await sleep(300);
    xKeys(app, 'main', 'ctrl+a', 'z');
    await waitFor('the zoom to end', async () => ((await app.exec('return window.__qmApp.layout.zoomed')) === null ? true : undefined));
    await expectDrawn(app, a);

    // B to the background: A takes the whole window; B comes back at the size it had.
    xKeys(app, 'main', 'ctrl+a', 'b');
    await waitFor('B hidden', async () => ((await backgroundedIds(app)).join() === b ? true : undefined));
    await sleep(300);
    xKeys(app, 'main', 'ctrl+a', 'shift+b');
    await waitFor('the list', () => app.exec<boolean>('return document.querySelector(".bg-overlay") !== null'));
    xKeys(app, 'main', '1');
    expect(await waitPanes(app, 2)).toEqual([a, b]);
    await expectDrawn(app, b);
    await expectDrawn(app, a);
    // One pane again, for the tests below.
    xType(app, 'main', 'exit');
    xKeys(app, 'main', 'Return');
    expect(await waitPanes(app, 1)).toEqual([a]);
  });

  test('an emoji takes two cells, as the shell counts it', async () => {
    xKeys(app, 'main', 'ctrl+l');
    xType(app, 'main', String.raw`printf 'a\360\237\230\200b|\nabcd|\n'`);
    xKeys(app, 'main', 'Return');
    await waitScreen(app, a, /^abcd\|$/);
    expect((await cellsOf(app, a, '^a.b\\|$'))!.slice(0, 5)).toEqual(['a', '😀', '', 'b', '|']);
    expect((await cellsOf(app, a, '^abcd\\|$'))!.slice(0, 5)).toEqual(['a', 'b', 'c', 'd', '|']);

    // The line editor's cursor and the widget's agree on a line holding one.
    const owner = await ownClipboard('echo a😀bcd');
    try {
      xKeys(app, 'main', 'ctrl+v');
      await waitScreen(app, a, /echo a😀bcd$/);
    } finally {
      owner.kill();
    }
    xKeys(app, 'main', 'End', 'Left', 'Left');
    const under = () =>
      app.exec<string>(
        `const b = window.__qmApp.panes.get(arguments[0]).term.buffer.active;
         return b.getLine(b.baseY + b.cursorY).getCell(b.cursorX).getChars();`,
        a,
      );
    await waitFor('the cursor on c', async () => ((await under()) === 'c' ? true : undefined)).catch(() => undefined);
    expect(await under()).toBe('c');
    xKeys(app, 'main', 'ctrl+c');
  });

  test('typed emoji reach the program byte for byte', async () => {
    const command = 'od -An -tx1 -v';
    xType(app, 'main', command);
    xKeys(app, 'main', 'Return');
    await waitProgram(app, 'od');
    xType(app, 'main', 'x 😀 y');
    xKeys(app, 'main', 'Return');
    xType(app, 'main', 'a😀 😀b');
    xKeys(app, 'main', 'Return', 'ctrl+d');
    await waitFor('od to end', async () => ((await odBytes(app, a, command)).endsWith('62 0a') ? true : undefined)).catch(() => undefined);
    expect(await odBytes(app, a, command)).toBe('78 20 f0 9f 98 80 20 79 0a 61 f0 9f 98 80 20 f0 9f 98 80 62 0a');
    // The terminal's echo of the typed lines shows them as typed.
    expect((await screen(app, a)).filter((l) => l === 'x 😀 y' || l === 'a😀 😀b')).toEqual(['x 😀 y', 'a😀 😀b']);
  });
});
