// What an idle window costs: the CPU time of the program with every process it
// started (the web and network processes, the shells), over 30 s in which
// nobody types, as a share of one core. The focused pane's cursor, and the web
// engine's caret in the widget's hidden textarea, blink for 10 s after the last
// key or focus (ui/core/cursorBlink.ts, src/host/caret_blink.hpp); those first
// seconds are measured apart, the 30 s begin once they are over. In one run:
// - one window of 1024×680 with one pane, focused;
// - two windows with six panes each (12 in all), one of them focused;
// - the reference: the host layer's bare window with one focused textarea
//   (bench/bare_window.cpp), likewise: its caret blinks as long as the host
//   lets a caret blink, then 30 s.
import { afterAll, beforeAll, expect, test } from 'vitest';

import { App, waitFor } from '../tests/e2e/harness';
import { CURSOR_BLINK_TIMEOUT_MS } from '../ui/core/cursorBlink';
import { BareWindow, cpuShare, descendants, focusWindow, loadAverage, place, putAside, sleep } from './xscreen';

const MEASURE_MS = Number(process.env.QM_IDLE_MS ?? 30_000);
// After a change (a start, a split, a focus) the windows settle first: prompts
// drawn, size reports sent, the page's start-up work done.
const SETTLE_MS = 3000;
const PANES_PER_WINDOW = 6;
// The cursor's last blink is over by then.
const BLINK_END_MARGIN_MS = 1500;

let app: App;
let bare: BareWindow;

const appPids = (): number[] => {
  const pid = app.pid;
  return pid === undefined ? [] : [pid, ...descendants(pid)];
};

async function paneIds(): Promise<string[]> {
  return app.exec<string[]>('return [...window.__qmApp.panes.keys()]');
}

async function allPrompted(n: number): Promise<void> {
  await waitFor(
    `${n} panes at their prompts`,
    async () => {
      const ready = await app.exec<boolean>(
        'const p = [...window.__qmApp.panes.values()]; return p.length === arguments[0] && p.every((x) => x.cwd !== null);',
        n,
      );
      return ready ? true : undefined;
    },
    60_000,
  );
}

beforeAll(async () => {
  app = await App.start();
  await allPrompted(1);
  bare = await BareWindow.start();
}, 120_000);
afterAll(async () => {
  await bare?.quit();
  await app?.quit();
});

// From a focus on: the share while the cursor still blinks (after the settling),
// then over MEASURE_MS once it has stopped.
async function blinkingThenIdle(pids: () => number[]): Promise<[number, number]> {
  await sleep(SETTLE_MS);
  const blinking = await cpuShare(pids, CURSOR_BLINK_TIMEOUT_MS - SETTLE_MS);
  await sleep(BLINK_END_MARGIN_MS);
  return [blinking, await cpuShare(pids, MEASURE_MS)];
}

const pct = (v: number): string => `${(v * 100).toFixed(2)} %`;

test('CPU of idle windows with a blinking cursor, against a bare window with a focused textarea', async () => {
  const main = await waitFor('the X window', () => app.xWindowOf('main'));
  const lines = [`idle CPU over ${MEASURE_MS / 1000} s, share of one core (load average at start ${loadAverage()})`];

  // The reference.
  putAside(main);
  place(bare.xid, 0, 0, 1024, 680);
  focusWindow(bare.xid);
  const [referenceBlinking, reference] = await blinkingThenIdle(() => bare.pids());
  putAside(bare.xid);

  // One window, one pane.
  place(main, 0, 0, 1024, 680);
  focusWindow(main);
  const [first] = await paneIds();
  await app.exec('window.__qmApp.panes.get(arguments[0]).focus()', first);
  const [oneBlinking, one] = await blinkingThenIdle(appPids);

  // Two windows, six panes each.
  for (let i = 1; i < PANES_PER_WINDOW; i++) {
    await app.exec(`window.__qmApp.split(arguments[0])`, i % 2 ? 'right' : 'down');
    await allPrompted(i + 1);
  }
  await app.exec('window.__qmApp.newWindow()');
  const second = await waitFor('the second window', () => app.xWindows().find((w) => w !== main));
  const label = await waitFor('its label', async () => (await app.labels()).find((l) => l.startsWith('qm-win-')));
  await app.switchToLabel(label);
  await allPrompted(1);
  for (let i = 1; i < PANES_PER_WINDOW; i++) {
    await app.exec(`window.__qmApp.split(arguments[0])`, i % 2 ? 'right' : 'down');
    await allPrompted(i + 1);
  }
  // Side by side where the screen allows, the second one focused.
  place(main, 0, 0, 1024, 680);
  place(second, 576, 520, 1024, 680);
  focusWindow(second);
  await app.exec('[...window.__qmApp.panes.values()][0].focus()');
  const [twoBlinking, two] = await blinkingThenIdle(appPids);

  lines.push(
    `  bare window, focused textarea (reference):  ${pct(reference)}; while its caret blinks: ${pct(referenceBlinking)}`,
    `  one window, one pane:                       ${pct(one)} (${(one / reference).toFixed(2)} × reference); while its cursor blinks: ${pct(oneBlinking)}`,
    `  two windows, ${2 * PANES_PER_WINDOW} panes:                     ${pct(two)} (${(two / reference).toFixed(2)} × reference); while a cursor blinks: ${pct(twoBlinking)}`,
    `  load average at the end: ${loadAverage()}`,
  );
  console.log(lines.join('\n'));
  expect(one).toBeGreaterThan(0);
});
