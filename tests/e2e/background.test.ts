// Backgrounded panes in the real program with real shells: hiding a pane from the
// keyboard, its indicator and list, bringing it back, and the newest hidden pane
// returning when the last visible one exits.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, Key, waitFor } from './harness';
import {
  backgroundedIds,
  focusedId,
  paneIds,
  prefix,
  screen,
  sleep,
  typeLine,
  waitPanes,
  waitPrompt,
  waitScreen,
} from './panePage';

const indicator = (app: App): Promise<[string, string]> =>
  app.exec<[string, string]>(`
    const el = document.querySelector('.bg-indicator');
    return [getComputedStyle(el).display, el.textContent];`);

const listOpen = (app: App): Promise<boolean> => app.exec<boolean>('return document.querySelector(".bg-overlay") !== null');

describe('backgrounded panes', () => {
  let app: App;
  beforeAll(async () => {
    app = await App.start();
  });
  afterAll(async () => {
    await app?.quit();
  });

  test('Ctrl+A b hides the focused pane of two; the indicator reads "▪ 1 backgrounded"', async () => {
    const [a] = await waitPanes(app, 1);
    await waitPrompt(app, a);
    expect(await indicator(app)).toEqual(['none', '']);
    await prefix(app, '\\');
    const [, b] = await waitPanes(app, 2);
    await waitPrompt(app, b);
    await typeLine(app, 'echo "built $((40 + 2)) things"');
    await waitScreen(app, b, /^built 42 things$/);
    await prefix(app, 'b');
    expect(await waitPanes(app, 1)).toEqual([a]);
    expect(await backgroundedIds(app)).toEqual([b]);
    expect(await focusedId(app)).toBe(a);
    expect(await indicator(app)).toEqual(['block', '▪ 1 backgrounded']);
    expect(
      await app.exec(`
        const s = getComputedStyle(document.querySelector('.bg-indicator'));
        return [s.position, s.right, s.bottom, s.fontSize];`),
    ).toEqual(['fixed', '8px', '6px', '10px']);
    // The hidden pane's element stays in the page, not shown.
    expect(
      await app.exec('return getComputedStyle(window.__qmApp.backgrounded.get(arguments[0]).pane.el).display', b),
    ).toBe('none');
  });

  test('the list shows the row with the last line the shell printed and its age; "1" brings it back on the right', async () => {
    const [a] = await paneIds(app);
    const [b] = await backgroundedIds(app);
    await sleep(2100);
    await prefix(app, Key.Shift, 'B');
    await waitFor('the list', () => listOpen(app));
    const rows = await app.exec<string[][]>(`
      return [...document.querySelectorAll('.bg-list .bg-row')].map((r) => [...r.children].map((c) => c.textContent));`);
    expect(rows).toHaveLength(1);
    const [index, title, preview, age] = rows[0];
    expect([index, preview]).toEqual(['1', 'built 42 things']);
    // The shell's folder is the home folder: its name is the title.
    expect(title).toBe(app.home.split('/').pop());
    expect(age).toMatch(/^\d+s$/);
    expect(Number(age.slice(0, -1))).toBeGreaterThanOrEqual(2);
    // Drawn on the shared overlay layer, whose palette holds inside it only.
    const look = await app.exec<string[]>(`
      const overlay = getComputedStyle(document.querySelector('.qm-overlay'));
      const box = getComputedStyle(document.querySelector('.bg-window'));
      const row = getComputedStyle(document.querySelector('.bg-row.selected'));
      const title = getComputedStyle(document.querySelector('.bg-title'));
      return [overlay.position, overlay.zIndex, overlay.backgroundColor, box.backgroundColor, box.borderRadius,
        row.backgroundColor, title.color, getComputedStyle(document.body).getPropertyValue('--qm-bg')];`);
    expect(look).toEqual([
      'fixed',
      '1000',
      'rgba(0, 0, 0, 0.55)',
      'rgb(17, 22, 26)',
      '10px',
      'rgb(28, 36, 43)',
      'rgb(76, 230, 117)',
      '',
    ]);
    // Keys go to the list, not the terminal.
    await app.type('zq');
    await waitFor('the list to close', async () => !(await listOpen(app)));
    await prefix(app, Key.Shift, 'B');
    await waitFor('the list', () => listOpen(app));
    await app.type('1');
    expect(await waitPanes(app, 2)).toEqual([a, b]);
    expect(await listOpen(app)).toBe(false);
    expect(await focusedId(app)).toBe(b);
    expect(await app.exec('return window.__qmApp.layout.root')).toEqual({
      kind: 'split',
      orientation: 'row',
      ratio: 0.5,
      first: { kind: 'leaf', paneId: a },
      second: { kind: 'leaf', paneId: b },
    });
    expect((await indicator(app))[0]).toBe('none');
    // It works: the output it printed while hidden is there, and it takes keys.
    await typeLine(app, 'echo back $((6 * 7))');
    await waitScreen(app, b, /^back 42$/);
    expect((await screen(app, a)).join('\n')).not.toMatch(/zq/);
  });

  test('background A, then B, then exit the visible pane: B returns and A stays listed', async () => {
    const [a, b] = await paneIds(app);
    await prefix(app, '\\');
    const [, , c] = await waitPanes(app, 3);
    await waitPrompt(app, c);
    await app.exec('window.__qmApp.panes.get(arguments[0]).focus()', a);
    await waitFor('A focused', async () => ((await focusedId(app)) === a ? true : undefined));
    await prefix(app, 'b');
    await waitPanes(app, 2);
    await app.exec('window.__qmApp.panes.get(arguments[0]).focus()', b);
    await waitFor('B focused', async () => ((await focusedId(app)) === b ? true : undefined));
    await prefix(app, 'b');
    expect(await waitPanes(app, 1)).toEqual([c]);
    expect(await backgroundedIds(app)).toEqual([a, b]);
    expect(await indicator(app)).toEqual(['block', '▪ 2 backgrounded']);

    await typeLine(app, 'exit');
    await waitFor('B back', async () => ((await paneIds(app)).join() === b ? true : undefined));
    expect(await backgroundedIds(app)).toEqual([a]);
    expect(await focusedId(app)).toBe(b);
    expect(await indicator(app)).toEqual(['block', '▪ 1 backgrounded']);
    await typeLine(app, 'echo still $((1 + 1))');
    await waitScreen(app, b, /^still 2$/);
  });
});
