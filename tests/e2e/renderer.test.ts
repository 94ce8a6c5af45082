// The terminals' renderer follows the machine: under Xvfb, whose GL is Mesa's
// software rasterizer, the program draws its panes with the widget's DOM
// renderer (tests/e2e/terminal.test.ts covers WebGL, where the program is told
// it has a graphics card).
import { afterAll, beforeAll, expect, test } from 'vitest';

import { App, waitFor } from './harness';

let app: App;

beforeAll(async () => {
  app = await App.start();
});
afterAll(async () => {
  await app?.quit();
});

test('with software GL a pane draws its rows as DOM, and they show what the shell printed', async () => {
  const [id] = await waitFor(
    'the first pane at its prompt',
    async () => {
      const ids = await app.exec<string[]>('return [...window.__qmApp.panes.keys()]');
      return ids.length === 1 && (await app.exec<string | null>('return window.__qmApp.panes.get(arguments[0]).cwd', ids[0])) ? ids : undefined;
    },
    30_000,
  );
  expect(await app.exec<boolean>('return window.__qmSoftwareGL')).toBe(true);
  await app.exec('window.__qmApp.panes.get(arguments[0]).sendText("echo drawn-as-$((6 * 7))\\r")', id);
  await waitFor('the line in the DOM rows', () =>
    app.exec<boolean>('return window.__qmApp.panes.get(arguments[0]).el.querySelector(".xterm-rows").textContent.includes("drawn-as-42")', id) || undefined,
  );
  expect(await app.exec<number>('return window.__qmApp.panes.get(arguments[0]).el.querySelectorAll(".xterm-screen canvas").length', id)).toBe(0);
});

// The rows on the screen, as the DOM renderer drew them, against the widget's
// own buffer: the lines the view shows.
const DRAWN_AND_BUFFER = `
  const p = window.__qmApp.panes.get(arguments[0]);
  const drawn = [...p.el.querySelectorAll('.xterm-rows > div')].map((row) => row.textContent.replace(/\\u00a0/g, ' ').trimEnd());
  const b = p.term.buffer.active, lines = [];
  for (let y = 0; y < p.term.rows; y++) lines.push(b.getLine(b.viewportY + y).translateToString(true).trimEnd());
  return { drawn, lines };`;

test('a pane under a flood is drawn a few times a second, and ends showing exactly what was written', async () => {
  const [id] = await app.exec<string[]>('return [...window.__qmApp.panes.keys()]');
  const pane = `window.__qmApp.panes.get(${JSON.stringify(id)})`;
  await app.exec(`${pane}.sendText("seq 1 1500000; echo flood-$((6 * 7))-over\\r")`);
  await waitFor('the pane paced under the flood', () => app.exec<boolean>(`return ${pane}.paced`) || undefined);
  // Paced: a second of the flood draws a few frames, not one each frame.
  const frames = await app.run<number>(`
    const p = ${pane};
    let frames = 0;
    const counting = p.term.onRender(() => frames++);
    await new Promise((r) => setTimeout(r, 1000));
    counting.dispose();
    return frames;`);
  expect(frames).toBeGreaterThan(0);
  expect(frames).toBeLessThanOrEqual(6);

  await waitFor(
    'the end of the flood on the screen',
    () => app.exec<boolean>(`return ${pane}.el.querySelector('.xterm-rows').textContent.includes('flood-42-over')`) || undefined,
    120_000,
  );
  await waitFor('the pane drawn every frame again', async () => !(await app.exec<boolean>(`return ${pane}.paced`)) || undefined);
  const { drawn, lines } = await app.run<{ drawn: string[]; lines: string[] }>(DRAWN_AND_BUFFER, id);
  expect(drawn).toEqual(lines);
  expect(lines.some((l) => l === '1500000')).toBe(true);
  // Every frame: what is written into the widget now is on the screen two
  // animation frames later.
  const shown = await app.run<boolean>(`
    const p = ${pane};
    await new Promise((r) => p.term.write('drawn-at-once', r));
    for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));
    return p.el.querySelector('.xterm-rows').textContent.includes('drawn-at-once');`);
  expect(shown).toBe(true);
});
