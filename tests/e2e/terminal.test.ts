// The terminal pane and the layout renderer in the real program's webview: the
// real widget (WebGL, which the program is told runs on a graphics card here),
// stylesheet, keys, clipboard and pointer, with the native pane commands
// answered by the injected probe (tests/e2e/page/probe.ts).
import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';

import { App, Key, ownClipboard, waitFor } from './harness';
import { injectProbe } from './page/inject';

type Call = [string, ...unknown[]];

let app: App;
let ids: string[];

beforeAll(async () => {
  app = await App.start({ env: { QUILLMERE_GL: 'hardware' } });
});
afterAll(async () => {
  await app?.quit();
});

beforeEach(async () => {
  // A fresh page for each test: the probe replaces what the page drew.
  // The mark goes with the old page, so the wait below cannot see that one.
  await app.exec('window.__qmOldPage = true; location.reload()');
  await waitFor('the page', () =>
    app.exec<boolean>('return !window.__qmOldPage && document.readyState === "complete" && document.documentElement.dataset.qmStarted === "true"'),
  );
  await injectProbe(app);
  ids = await app.run<string[]>('return await window.__qmProbe.split();');
});

const calls = (kind: string): Promise<Call[]> =>
  app.exec<Call[]>('return window.__qmProbe.calls.filter((c) => c[0] === arguments[0])', kind);

const screen = (id: string): Promise<string[]> => app.exec<string[]>('return window.__qmProbe.screen(arguments[0])', id);

async function pointerDrag(from: [number, number], to: [number, number]): Promise<void> {
  const move = ([x, y]: [number, number]) => ({ type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) });
  await app.session.call('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [move(from), { type: 'pointerDown', button: 0 }, move([(from[0] + to[0]) / 2, to[1]]), move(to), { type: 'pointerUp', button: 0 }],
      },
    ],
  });
}

// The pane's size now, and the last size it reported, once the two agree: the
// report goes out 40 ms after the grid last changed, later on a busy machine.
async function settledSizes(): Promise<{ sizes: number[][]; reports: Call[] }> {
  const read = async () => {
    const sizes = await app.exec<number[][]>('return [...window.__qmProbe.panes.values()].map((p) => [p.term.cols, p.term.rows])');
    return { sizes, reports: await calls('resize') };
  };
  await waitFor('the size reports', async () => {
    const { sizes, reports } = await read();
    return ids.every((id, i) => JSON.stringify(reports.filter((c) => c[1] === id).at(-1)) === JSON.stringify(['resize', id, ...sizes[i]])) || undefined;
  }).catch(() => undefined);
  return read();
}

// One pixel of a screenshot as [r, g, b].
function pixel(png: Buffer, x: number, y: number): number[] {
  const out = execFileSync('convert', ['png:-', '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:'], { input: png });
  return out.toString().split(',').map(Number);
}

describe('a pane in the page', () => {
  test('placed by the renderer, it draws with WebGL, fits its half and reports its size once', async () => {
    await settledSizes();
    // A second report would follow the first within 40 ms of quiet.
    await new Promise((r) => setTimeout(r, 200));
    const state = await app.exec<{ size: number[]; box: number[]; cell: number[]; canvases: number; domRows: number }[]>(`
      return [...window.__qmProbe.panes.values()].map((p) => {
        const screen = p.el.querySelector('.xterm-screen').getBoundingClientRect();
        const box = p.el.getBoundingClientRect();
        return {
          size: [p.term.cols, p.term.rows],
          box: [box.left, box.width, box.height],
          cell: [screen.width / p.term.cols, screen.height / p.term.rows],
          canvases: p.el.querySelectorAll('.xterm-screen canvas').length,
          domRows: p.el.querySelectorAll('.xterm-rows').length,
        };
      });
    `);
    const width = await app.exec<number>('return document.querySelector(".layout-root").clientWidth');
    for (const [i, s] of state.entries()) {
      expect(s.box[0]).toBeCloseTo((i * width) / 2, 0);
      expect(s.box[1]).toBeCloseTo(width / 2, 0);
      // The grid fills the pane less its 4 px side padding and the room the fit
      // keeps for a scrollbar (15 px here), to within one cell.
      const spare = s.box[1] - 8 - s.size[0] * s.cell[0];
      expect(spare).toBeGreaterThanOrEqual(0);
      expect(spare).toBeLessThan(s.cell[0] + 16);
      expect(s.size[1]).toBe(Math.floor((s.box[2] - 4) / s.cell[1]));
      expect(s.canvases).toBeGreaterThan(0);
      expect(s.domRows).toBe(0);
    }
    expect(await calls('resize')).toEqual(ids.map((id, i) => ['resize', id, ...state[i].size]));
  });

  test('after a window resize the last size report matches each grid', async () => {
    const win = await waitFor('the X window', () => app.xWindows()[0]);
    const before = await app.exec<number[]>('return [...window.__qmProbe.panes.values()].map((p) => p.term.cols)');
    execFileSync('xdotool', ['windowsize', win, '800', '500']);
    await waitFor('smaller grids', async () => {
      const cols = await app.exec<number[]>('return [...window.__qmProbe.panes.values()].map((p) => p.term.cols)');
      return cols.every((c, i) => c < before[i]) || undefined;
    });
    const { sizes, reports } = await settledSizes();
    for (const [i, id] of ids.entries()) {
      expect(reports.filter((c) => c[1] === id).at(-1)).toEqual(['resize', id, ...sizes[i]]);
    }
    execFileSync('xdotool', ['windowsize', win, '1024', '680']);
  });

  test('dragging the divider reports ratios and refits both panes; the body is left as it was', async () => {
    const [x, top, height] = await app.exec<number[]>(`
      const r = document.querySelector('.divider-row').getBoundingClientRect();
      return [r.left + r.width / 2, r.top, r.height];
    `);
    const width = await app.exec<number>('return document.querySelector(".layout-root").clientWidth');
    await pointerDrag([x, top + height / 2], [width * 0.25, top + height / 2]);
    const ratios = await calls('ratio');
    expect(ratios.length).toBeGreaterThanOrEqual(1);
    expect(ratios.at(-1)![2]).toBeCloseTo(0.25, 2);
    const widths = await app.exec<number[]>('return [...window.__qmProbe.panes.values()].map((p) => p.el.getBoundingClientRect().width)');
    expect(widths[0]).toBeCloseTo(width * 0.25, 0);
    expect(await app.exec('return [document.body.style.cursor, document.body.style.getPropertyValue("user-select")]')).toEqual(['', '']);
    const { sizes, reports } = await settledSizes();
    expect(reports.filter((c) => c[1] === ids[0]).at(-1)).toEqual(['resize', ids[0], ...sizes[0]]);
  });

  test('output is drawn as it arrives, and the folder and title follow the shell', async () => {
    await app.run('await window.__qmProbe.output(arguments[0], [0x68, 0x69, 0x20, 0xe2, 0x82]);', ids[0]);
    await app.run(`await window.__qmProbe.output(arguments[0], [0xac]);
      await window.__qmProbe.output(arguments[0], '\\r\\n\\x1b]7;file://box/tmp/a%20b\\x07\\x1b]2; build \\x07$ ');`, ids[0]);
    expect(await screen(ids[0])).toEqual(['hi €', '$ ']);
    expect(await app.exec('const p = window.__qmProbe.panes.get(arguments[0]); return [p.cwd, p.title]', ids[0])).toEqual(['/tmp/a b', 'build']);
  });
});

describe('keys and the clipboard', () => {
  beforeEach(async () => {
    await app.exec('window.__qmProbe.panes.get(arguments[0]).focus()', ids[0]);
  });

  test('typed text goes to the focused pane; Ctrl+Shift+Enter sends ESC CR and nothing else', async () => {
    await app.type('echo hi');
    await app.chord(Key.Enter);
    await app.chord(Key.Control, Key.Shift, Key.Enter);
    await waitFor('the input', async () => ((await calls('write')).length >= 9 ? true : undefined));
    await new Promise((r) => setTimeout(r, 100));
    const writes = await calls('write');
    expect(writes.every((c) => c[1] === ids[0])).toBe(true);
    const bytes = writes.flatMap((c) => c[2] as number[]);
    expect(Buffer.from(bytes).toString('latin1')).toBe('echo hi\r\x1b\r');
    expect(writes.at(-1)).toEqual(['write', ids[0], [0x1b, 0x0d]]);
  });

  test("a typed key's answer is drawn as soon as the widget takes it in; other output at the next frame", async () => {
    // Whether the pane had drawn `text` by the time the widget said it had taken
    // it in (the output's promise settles then), before any later frame.
    const drawnAtOnce = (id: string, text: string) =>
      app.run<boolean>(
        `const pane = window.__qmProbe.panes.get(arguments[0]);
         let drawn = false;
         const d = pane.term.onRender(() => (drawn = true));
         await window.__qmProbe.output(arguments[0], arguments[1]);
         d.dispose();
         return drawn;`,
        id,
        text,
      );
    await app.type('x');
    expect(await drawnAtOnce(ids[0], 'x')).toBe(true);
    expect(await drawnAtOnce(ids[1], 'y')).toBe(false);
  });

  test('Ctrl+V pastes the X clipboard instead of sending ^V', async () => {
    const text = 'pasted é\nline';
    const owner = await ownClipboard(text);
    try {
      await app.chord(Key.Control, 'v');
      const written = async () => (await calls('write')).flatMap((c) => c[2] as number[]).length;
      await waitFor('the paste', async () => ((await written()) >= Buffer.byteLength('pasted é\rline') ? true : undefined));
      // Anything sent after the paste would come at once.
      await new Promise((r) => setTimeout(r, 100));
      const bytes = (await calls('write')).flatMap((c) => c[2] as number[]);
      // Line breaks arrive as CR; no bracketing, since the "shell" did not ask for it.
      expect(Buffer.from(bytes).toString('utf8')).toBe('pasted é\rline');
      expect(bytes).not.toContain(0x16);
    } finally {
      owner.kill();
    }
  });
});

test('a lost WebGL context falls back to the DOM renderer and output is still drawn', async () => {
  await app.exec(`
    const canvas = [...window.__qmProbe.panes.get(arguments[0]).el.querySelectorAll('.xterm-screen canvas')]
      .find((c) => c.getContext('webgl2'));
    canvas.getContext('webgl2').getExtension('WEBGL_lose_context').loseContext();
  `, ids[0]);
  // The add-on waits a few seconds for the context to come back before it gives up.
  await waitFor('the DOM renderer', () => app.exec<boolean>('return !!window.__qmProbe.panes.get(arguments[0]).el.querySelector(".xterm-rows")', ids[0]) || undefined, 10_000);
  await app.run('await window.__qmProbe.output(arguments[0], "after the loss");', ids[0]);
  await waitFor('the text in the DOM rows', () =>
    app.exec<boolean>('return window.__qmProbe.panes.get(arguments[0]).el.querySelector(".xterm-rows").textContent.includes("after the loss")', ids[0]) || undefined,
  );
});

test('a screenshot of the split shows the theme colours', async () => {
  await app.run('await window.__qmProbe.output(arguments[0], "\\r\\n\\r\\n\\x1b[41m          \\x1b[0m");', ids[0]);
  const geometry = await app.exec<{ cell: number[]; origin: number[]; divider: number[]; right: number[] }>(`
    const [a, b] = [...window.__qmProbe.panes.values()];
    const s = a.el.querySelector('.xterm-screen').getBoundingClientRect();
    const d = document.querySelector('.divider-row').getBoundingClientRect();
    const rb = b.el.getBoundingClientRect();
    return {
      cell: [s.width / a.term.cols, s.height / a.term.rows],
      origin: [s.left, s.top],
      divider: [d.left + d.width / 2, d.top + d.height / 2],
      right: [rb.left + rb.width / 2, rb.top + rb.height / 2],
    };
  `);
  // The frame with the red cells may come a while after the output on a busy machine.
  let png = await app.screenshot();
  const redAt = (shot: Buffer) => pixel(shot, Math.floor(geometry.origin[0] + 5.5 * geometry.cell[0]), Math.floor(geometry.origin[1] + 2.5 * geometry.cell[1]));
  await waitFor('the red cells drawn', async () => {
    png = await app.screenshot();
    return redAt(png).join() === [0xff, 0x55, 0x55].join() || undefined;
  }).catch(() => undefined);
  const at = (x: number, y: number) => pixel(png, Math.floor(x), Math.floor(y));
  const cell = (col: number, row: number) => at(geometry.origin[0] + (col + 0.5) * geometry.cell[0], geometry.origin[1] + (row + 0.5) * geometry.cell[1]);
  expect(cell(5, 2)).toEqual([0xff, 0x55, 0x55]); // --ansi-1 behind the red cells
  expect(cell(5, 5)).toEqual([0x0c, 0x12, 0x12]); // --bg
  expect(at(geometry.right[0], geometry.right[1])).toEqual([0x0c, 0x12, 0x12]);
  expect(at(geometry.divider[0], geometry.divider[1])).toEqual([0x2a, 0x46, 0x40]); // --divider
});
