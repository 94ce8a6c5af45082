// Detaching a pane into a window of its own and handing it back, in the real
// program with real shells: the screen travels with the pane, the native title
// names it, and every way of closing ends the right shells.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, Key, waitFor, xdotool } from './harness';
import {
  alive,
  backgroundedIds,
  focusedId,
  paneIds,
  prefix,
  screen,
  shellPid,
  sleep,
  typeLine,
  waitPanes,
  waitPrompt,
  waitScreen,
} from './panePage';

async function waitLabel(app: App, pattern: RegExp): Promise<string> {
  return waitFor(`a window ${pattern}`, async () => (await app.labels()).find((l) => pattern.test(l)));
}

// The lines of a pane's screen that the viewport shows, trailing blanks cut.
const visible = (app: App, id: string): Promise<string[]> =>
  app.exec<string[]>(
    `const d = window.__qmDetached;
     const pane = d && d.paneId === arguments[0] ? d.pane : window.__qmApp.panes.get(arguments[0]);
     const b = pane.term.buffer.active;
     const lines = [];
     for (let i = b.viewportY; i < b.viewportY + pane.term.rows; i++) lines.push(b.getLine(i)?.translateToString(true) ?? '');
     return lines;`,
    id,
  );

async function gone(app: App, label: string): Promise<void> {
  await waitFor(`${label} to go`, async () => ((await app.labels()).includes(label) ? undefined : true));
}

// A detached window's page, once it shows its pane.
async function intoDetached(app: App, label: string): Promise<string> {
  await app.switchToLabel(label);
  return waitFor('the detached pane', () =>
    app.exec<string | null>('return window.__qmDetached?.pane ? window.__qmDetached.paneId : null').then((id) => id ?? undefined),
  );
}

// Splits the focused pane and waits for the new pane's prompt.
async function splitRight(app: App): Promise<string> {
  const before = await paneIds(app);
  await prefix(app, '\\');
  const ids = await waitPanes(app, before.length + 1);
  const id = ids.find((i) => !before.includes(i))!;
  await waitPrompt(app, id);
  return id;
}

describe('detaching and reattaching', () => {
  let app: App;
  beforeAll(async () => {
    app = await App.start();
  });
  afterAll(async () => {
    await app?.quit();
  });

  test('Ctrl+A d moves the focused pane into "Quillmere — pane-N" with its screen; the main window keeps one pane', async () => {
    const [a] = await waitPanes(app, 1);
    await waitPrompt(app, a);
    const b = await splitRight(app);
    await typeLine(app, 'echo "carried $((20 + 3))"');
    await waitScreen(app, b, /^carried 23$/);
    await prefix(app, 'd');
    const label = await waitLabel(app, /^detached-/);
    expect(label).toBe(`detached-${b}-0`);
    expect(await waitPanes(app, 1)).toEqual([a]);
    expect(await focusedId(app)).toBe(a);

    const x = await waitFor('its X window', () => app.xWindowOf(label));
    // The title the window was made with, not the page's own document title.
    expect(xdotool('getwindowname', x).trim()).toBe(`Quillmere — ${b}`);
    expect(await intoDetached(app, label)).toBe(b);
    expect(await app.exec('return document.title')).toBe('Quillmere');
    await waitScreen(app, b, /^carried 23$/);
    // The shell runs on here: it takes keys and its output shows.
    await typeLine(app, 'echo "here $((2 * 5))"');
    await waitScreen(app, b, /^here 10$/);
  });

  test('Ctrl+A d in the detached window hands the pane back to the right of the focused pane, screen and all', async () => {
    const label = (await app.labels()).find((l) => l.startsWith('detached-'))!;
    const b = await intoDetached(app, label);
    await prefix(app, 'd');
    await app.switchToLabel('main');
    await gone(app, label);
    const [a] = await paneIds(app).then((ids) => ids.filter((i) => i !== b));
    expect(await waitPanes(app, 2)).toEqual([a, b]);
    expect(await focusedId(app)).toBe(b);
    expect(await app.exec('return window.__qmApp.layout.root')).toEqual({
      kind: 'split',
      orientation: 'row',
      ratio: 0.5,
      first: { kind: 'leaf', paneId: a },
      second: { kind: 'leaf', paneId: b },
    });
    const lines = await screen(app, b);
    expect(lines).toContain('carried 23');
    expect(lines).toContain('here 10');
    await typeLine(app, 'echo "home $((3 + 4))"');
    await waitScreen(app, b, /^home 7$/);
  });

  test('closing the detached window itself ends its shell; the main window does not get the pane back', async () => {
    const b = await focusedId(app);
    await waitPrompt(app, b);
    const pid = await shellPid(app, b, 'closing');
    await prefix(app, 'd');
    const label = await waitLabel(app, /^detached-.*-1$/);
    await waitPanes(app, 1);
    await intoDetached(app, label);
    // The close request that the title bar's close button raises.
    app.wmClose(label);
    await app.switchToLabel('main');
    await gone(app, label);
    await waitFor('the shell to end', () => (alive(pid) ? undefined : true));
    await sleep(500);
    expect(await paneIds(app)).toHaveLength(1);
    expect((await paneIds(app))[0]).not.toBe(b);
  });

  test('a hand-back whose owner is gone leaves the pane working in the detached window, until its shell exits', async () => {
    // A second main window, which detaches a pane and then is destroyed without its close handling.
    await app.exec('window.__qmApp.newWindow()');
    const owner = await waitLabel(app, /^qm-win-/);
    await app.switchToLabel(owner);
    const [first] = await waitPanes(app, 1);
    await waitPrompt(app, first);
    const moved = await splitRight(app);
    await prefix(app, 'd');
    const label = await waitLabel(app, new RegExp(`^detached-${moved}-0$`));
    await waitPanes(app, 1);
    await app.switchToLabel('main');
    await app.invoke('plugin:window|destroy', { label: owner });
    await gone(app, owner);

    expect(await intoDetached(app, label)).toBe(moved);
    await prefix(app, 'd');
    await sleep(800);
    expect(await app.labels()).toContain(label);
    expect(await app.exec('return window.__qmDetached.reattaching')).toBe(false);
    await typeLine(app, 'echo "kept $((5 + 5))"');
    await waitScreen(app, moved, /^kept 10$/);
    // The main window, which never owned it, did not take it either.
    await app.switchToLabel('main');
    expect(await paneIds(app)).not.toContain(moved);
    // Its shell's exit closes the window and takes the pane out of the core.
    await app.switchToLabel(label);
    await typeLine(app, 'exit');
    await app.switchToLabel('main');
    await gone(app, label);
    expect(await app.invoke<string[]>('list_panes')).not.toContain(moved);
  });
});

test('closing the main window closes its detached windows and ends their shells', async () => {
  const app = await App.start();
  try {
    const [a] = await waitPanes(app, 1);
    await waitPrompt(app, a);
    const pidA = await shellPid(app, a, 'main');
    const b = await splitRight(app);
    const pidB = await shellPid(app, b, 'moved');
    await prefix(app, 'd');
    const label = await waitLabel(app, /^detached-/);
    expect(await intoDetached(app, label)).toBe(b);
    await app.switchToLabel('main');
    app.wmClose('main');
    await app.waitForExit();
    expect([alive(pidA), alive(pidB)]).toEqual([false, false]);
  } finally {
    await app.quit();
  }
});

test('a pane zoomed, backgrounded, restored and font-zoomed arrives in its window with the screen it had', async () => {
  const app = await App.start();
  try {
    const [a] = await waitPanes(app, 1);
    await waitPrompt(app, a);
    const b = await splitRight(app);
    await typeLine(app, 'for i in 1 2 3 4 5 6 7 8; do echo "line $i of b"; done');
    await waitScreen(app, b, /^line 8 of b$/);
    await prefix(app, 'z');
    await waitFor('the zoom', () => app.exec<string | null>('return window.__qmApp.layout.zoomed').then((z) => (z === b ? true : undefined)));
    await prefix(app, 'b');
    await waitFor('b hidden', async () => ((await backgroundedIds(app)).includes(b) ? true : undefined));
    // The list's first row is b; Enter brings it back, focused.
    await prefix(app, Key.Shift, 'B');
    await waitFor('the list', () => app.exec<boolean>('return document.querySelector(".bg-overlay") !== null').then((o) => o || undefined));
    await app.chord(Key.Enter);
    await waitPanes(app, 2);
    expect(await focusedId(app)).toBe(b);
    await app.chord(Key.Control, '=');
    await waitFor('the zoomed font', () => app.exec<number>('return window.__qmApp.fontSize').then((n) => (n === 15 ? true : undefined)));
    const linesOfB = async () => (await visible(app, b)).filter((l) => /^line \d of b$/.test(l));
    // The grid refits to the larger font once the page has laid it out again.
    await waitFor('the refit', async () => ((await linesOfB()).length === 8 ? true : undefined)).catch(() => undefined);
    const before = await linesOfB();
    expect(before).toHaveLength(8);

    // Pressed twice in a row: one window takes the pane, whichever way the second lands.
    await prefix(app, 'd');
    await prefix(app, 'd');
    const label = await waitLabel(app, /^detached-/);
    expect(await waitPanes(app, 1)).toEqual([a]);
    await sleep(500);
    expect((await app.labels()).filter((l) => l.startsWith('detached-'))).toEqual([label]);
    expect(await intoDetached(app, label)).toBe(b);
    const same = async () => JSON.stringify(await linesOfB()) === JSON.stringify(before);
    await waitFor('the lines of b', async () => ((await same()) ? true : undefined)).catch(() => undefined);
    expect(await linesOfB()).toEqual(before);
  } finally {
    await app.quit();
  }
});
