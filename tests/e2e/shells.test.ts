// The terminal panes of the real main window with real shells: keys typed into
// the widget reach the shell, its output comes back into the buffer, the pane
// follows the folder the shell reports, the shell learns the grid size after a
// window resize, and a flood of output is drawn whole while the other pane stays
// responsive.
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, Key, waitFor, xdotool } from './harness';
import { prefix, typeLine, waitPanes, waitPrompt } from './panePage';

let app: App;
// The two panes side by side: the first shell's, then the one split off to its right.
let ids: string[];

const cwdOf = (id: string): Promise<string | null> => app.exec<string | null>('return window.__qmApp.panes.get(arguments[0]).cwd', id);

beforeAll(async () => {
  app = await App.start();
  const [first] = await waitPanes(app, 1);
  await waitPrompt(app, first, 30_000);
  // Ctrl+A \ splits the focused pane to the right.
  await prefix(app, '\\');
  ids = await waitPanes(app, 2);
  expect(ids[0]).toBe(first);
  await waitPrompt(app, ids[1], 30_000);
});
afterAll(async () => {
  await app?.quit();
});

// The text rows of a pane's buffer (scrollback and screen), trailing blanks cut;
// with `last`, only that many rows up to the cursor's, which is cheap enough to
// poll while a flood is being drawn.
const rows = (id: string, last?: number): Promise<string[]> =>
  app.exec<string[]>(
    `const b = window.__qmApp.panes.get(arguments[0]).term.buffer.active;
     const end = arguments[1] === null ? b.length : b.baseY + b.cursorY + 1;
     const out = [];
     for (let i = arguments[1] === null ? 0 : Math.max(0, end - arguments[1]); i < end; i++) out.push(b.getLine(i).translateToString(true));
     return out;`,
    id,
    last ?? null,
  );

// Waits until some row of the pane satisfies the test; gives the rows looked at.
async function waitForRow(id: string, what: string, match: (row: string) => boolean, ms = 20_000, last?: number): Promise<string[]> {
  return waitFor(
    `${what} in ${id}`,
    async () => {
      const all = await rows(id, last);
      return all.some(match) ? all : undefined;
    },
    ms,
  );
}

async function focus(id: string): Promise<void> {
  await app.exec('window.__qmApp.panes.get(arguments[0]).focus()', id);
  await waitFor(`focus on ${id}`, () => app.exec<boolean>('return window.__qmApp.layout.focused === arguments[0]', id));
}

// Types a command line into the pane, key by key, and presses Enter. Commands
// print a marker computed by the shell, so the typed line's echo never matches it.
async function command(id: string, line: string): Promise<void> {
  await focus(id);
  await typeLine(app, line);
}

describe('keys to the shell, output to the buffer', () => {
  test('echo hi: the shell answers in the buffer', async () => {
    await command(ids[0], 'echo hi');
    const all = await waitForRow(ids[0], 'the reply', (r) => r === 'hi');
    // The typed line came back as the terminal's echo, before the reply.
    const reply = all.indexOf('hi');
    expect(all.slice(0, reply).some((r) => r.endsWith('echo hi'))).toBe(true);
  });

  test("the shell does not inherit what the program sets for its web engine's process", async () => {
    await command(ids[0], 'echo env-$((40+2)):${JSC_forceRAMSize-none}:${LP_NUM_THREADS-none}');
    await waitForRow(ids[0], 'the reply', (r) => r === 'env-42:none:none');
  });

  test('Ctrl+Shift+Enter reaches the program as ESC CR', async () => {
    // Without icrnl the terminal line keeps the CR as it was typed; without
    // echo the rows hold only what od writes.
    await command(ids[0], 'stty -icrnl -echo; echo od-$((40+2)); od -c; stty icrnl echo');
    await waitForRow(ids[0], 'od running', (r) => r === 'od-42');
    await app.chord(Key.Control, Key.Shift, Key.Enter);
    // The first Ctrl+D hands od the pending line, the second ends its input.
    await app.chord(Key.Control, 'd');
    await app.chord(Key.Control, 'd');
    const all = await waitForRow(ids[0], 'the end of od', (r) => r === '0000002');
    const end = all.lastIndexOf('0000002');
    expect(all.slice(all.lastIndexOf('od-42') + 1, end)).toEqual([expect.stringMatching(/^0000000 +033 +\\r$/)]);
  });

  test('the pane follows the folder the shell reports (OSC 7)', async () => {
    const id = ids[0];
    expect(await cwdOf(id)).toBe(app.home);
    // The prompt reports the shell's own folder again once the command ends:
    // look while it waits for a line.
    await command(id, "printf '\\033]7;file://host/tmp\\a'; read -r line");
    await waitFor('the reported folder', async () => ((await cwdOf(id)) === '/tmp' ? true : undefined));
    await app.chord(Key.Enter);
    await waitFor("the shell's folder again", async () => ((await cwdOf(id)) === app.home ? true : undefined));
  });
});

describe('a flood of output', () => {
  test('a cat of 100 MB is drawn whole: every byte reaches the widget and the last lines are in the buffer', async () => {
    // Numbered lines shorter than the grid, so the buffer shows any gap.
    const width = 50;
    const count = Math.ceil((100 * 1024 * 1024) / width);
    const file = Buffer.alloc(count * width, 0x2e);
    for (let n = 1; n <= count; n++) {
      const at = (n - 1) * width;
      file.write(String(n).padStart(8, '0'), at, 'latin1');
      file[at + 8] = 0x20;
      file[at + width - 1] = 0x0a;
    }
    const big = path.join(app.home, 'big.txt');
    writeFileSync(big, file);
    const id = ids[0];
    try {
      expect(await app.exec<number>('return window.__qmApp.panes.get(arguments[0]).term.cols', id)).toBeGreaterThan(width);

      // Count what the pane hands its widget. A write the widget refuses (it
      // drops data once too much is pending) throws: it is not counted, and it
      // is noted so the wait below ends at once.
      await app.exec(
        `const term = window.__qmApp.panes.get(arguments[0]).term;
         const write = term.write.bind(term);
         window.__qmWritten = 0;
         window.__qmRefused = null;
         term.write = (data, cb) => {
           try {
             write(data, cb);
           } catch (e) {
             window.__qmRefused ??= String(e);
             throw e;
           }
           window.__qmWritten += typeof data === 'string' ? data.length : data.byteLength;
         };`,
        id,
      );
      const start = Date.now();
      await command(id, 'cat big.txt; echo cat-done-$((6*7))');
      const refused = await waitFor(
        'the end of the cat',
        async () => {
          const refusal = await app.exec<string | null>('return window.__qmRefused');
          if (refusal !== null) return refusal;
          return (await rows(id, 5)).includes('cat-done-42') ? 'none' : undefined;
        },
        240_000,
      );
      expect(refused).toBe('none');
      const seconds = (Date.now() - start) / 1000;
      const all = await rows(id);
      console.log(`cat of ${(file.length / 1e6).toFixed(0)} MB drawn in ${seconds.toFixed(1)} s (${(file.length / 1e6 / seconds).toFixed(1)} MB/s)`);

      // The terminal line turns each LF into CR LF: one more byte per line.
      expect(await app.exec<number>('return window.__qmWritten')).toBeGreaterThanOrEqual(file.length + count);
      const end = all.indexOf('cat-done-42');
      const expected = Array.from({ length: 5000 }, (_, k) => String(count - 4999 + k).padStart(8, '0') + ' ' + '.'.repeat(width - 10));
      expect(all.slice(end - 5000, end)).toEqual(expected);
    } finally {
      rmSync(big, { force: true });
    }
  }, 300_000);

  test('during a flood the other pane still echoes, and Ctrl+C brings back the prompt', async () => {
    const [flooded, other] = ids;
    const written = () => app.exec<number>('return window.__qmWritten ?? 0');
    await command(flooded, 'yes flood');
    await waitForRow(flooded, 'the flood', (r) => r === 'flood', 20_000, 5);
    const before = await written();
    await command(other, 'echo other-$((3*4))');
    await waitForRow(other, 'the echo in the other pane', (r) => r === 'other-12');
    // The flood went on meanwhile.
    expect(await written()).toBeGreaterThan(before);

    await focus(flooded);
    await app.chord(Key.Control, 'c');
    await command(flooded, 'echo back-$((2+3))');
    await waitForRow(flooded, 'the shell again', (r) => r === 'back-5', 60_000, 5);
  }, 120_000);
});

test('after a window resize, stty size in each pane matches its grid', async () => {
  const win = await waitFor('the X window', () => app.xWindowOf('main'));
  const sizes = () => app.exec<number[][]>('return [...window.__qmApp.panes.values()].map((p) => [p.term.rows, p.term.cols])');
  // Settled: no size report waiting to go out.
  const settled = () => app.exec<boolean>('return [...window.__qmApp.panes.values()].every((p) => p.resizeTimer === null)');
  const before = await sizes();
  const geometry = xdotool('getwindowgeometry', '--shell', win);
  const [width, height] = ['WIDTH', 'HEIGHT'].map((k) => new RegExp(`${k}=(\\d+)`).exec(geometry)![1]);
  try {
    xdotool('windowsize', win, '820', '520');
    const after = await waitFor('smaller grids, reported', async () => {
      const now = await sizes();
      return now.every((s, i) => s[0] < before[i][0] && s[1] < before[i][1]) && (await settled()) ? now : undefined;
    });
    for (const [i, id] of ids.entries()) {
      await command(id, 'echo size-$((7*6)) $(stty size)');
      await waitForRow(id, 'the size', (r) => r === `size-42 ${after[i][0]} ${after[i][1]}`);
    }
  } finally {
    xdotool('windowsize', win, width, height);
  }
});
