// The time from a key to its glyph on the screen, as a person sees it: an XTest
// key press, then the screen's pixels where the glyph goes, read until they
// change (bench/glyph_probe.cpp). In one run, at 1024×680 and at 1600×1200:
// - a pane of the program (two side by side, the keys go to the right one,
//   where `cat` echoes them through the terminal), its neighbour idle, with
//   the renderer the program picks here and with the WebGL add-on;
// - the same with the neighbour flooding (`cat /dev/urandom | base64`);
// - the reference: the same host layer's bare window with one focused
//   textarea (bench/bare_window.cpp), in the terminals' font and colours.
// Reference and program take turns, a block of keys each, over several rounds.
// QM_GLYPH_IDLE_ONLY=1 measures only the chosen renderer beside an idle
// neighbour, and the reference (a quarter of the time, for quick comparisons).
//
// In a pane the rectangle watched is the cell right of the cursor, which turns
// into the cursor as the glyph is drawn beside it: the blinking cursor itself
// never shows there. In the textarea it is the glyph's cell without its edges,
// where the caret blinks.
import { afterAll, beforeAll, expect, test } from 'vitest';

import { App, waitFor, xdotool } from '../tests/e2e/harness';
import { BareWindow, focusWindow, GlyphProbe, loadAverage, median, percentile, place, putAside, sleep, type Rect } from './xscreen';

const SIZES: [number, number][] = [
  [1024, 680],
  [1600, 1200],
];
const ROUNDS = Number(process.env.QM_GLYPH_ROUNDS ?? 3);
const IDLE_ONLY = process.env.QM_GLYPH_IDLE_ONLY === '1';
const KEYS_PER_BLOCK = 10;
// Unmeasured keys typed into the bare window at its start until one shows
// within WARM_KEY_MS: its first keys can take seconds (nine timed out in one run).
const WARM_UP_KEYS_MOST = 30;
const WARM_KEY_MS = 500;
const FLOOD_KEYS = 30;
// Keys a line holds before the bench starts a new one: well inside half a
// 1024-pixel window's columns.
const KEYS_PER_LINE = 30;
// Letters whose ink fills the middle of their cell.
const LETTERS = ['m', 'w', 'n', 'h', 'u'];
// A key not seen by then counts as this late.
const KEY_TIMEOUT_MS = 3000;

// One program under test: its window and its two panes, A beside B.
interface Subject {
  name: string;
  app: App;
  xid: string;
  a: string;
  b: string;
  typed: number;
}

let subjects: Subject[] = [];
let probe: GlyphProbe;
let bare: BareWindow;

async function startSubject(name: string, env: Record<string, string>): Promise<Subject> {
  const app = await App.start({ env });
  const paneIds = (): Promise<string[]> => app.exec<string[]>('return [...window.__qmApp.panes.keys()]');
  const cwdOf = (id: string): Promise<string | null> => app.exec<string | null>('return window.__qmApp.panes.get(arguments[0]).cwd', id);
  const [a] = await waitFor(
    'the first pane at its prompt',
    async () => {
      const ids = await paneIds();
      return ids.length === 1 && (await cwdOf(ids[0])) ? ids : undefined;
    },
    30_000,
  );
  const xid = await waitFor('the X window', () => app.xWindowOf('main'));
  await app.exec('window.__qmApp.split("right")');
  const [, b] = await waitFor('two panes', async () => {
    const ids = await paneIds();
    return ids.length === 2 ? ids : undefined;
  });
  await waitFor('the second prompt', () => cwdOf(b).then((c) => c ?? undefined), 30_000);
  const subject = { name, app, xid, a, b, typed: 0 };
  // B echoes what is typed through the terminal's own echo and keeps it.
  await sendText(subject, b, 'cat > /dev/null\r');
  return subject;
}

const sendText = (s: Subject, id: string, text: string): Promise<unknown> =>
  s.app.exec('window.__qmApp.panes.get(arguments[0]).sendText(arguments[1])', id, text);

beforeAll(async () => {
  probe = new GlyphProbe();
  // The renderer the program picks on this machine, and the WebGL add-on,
  // which it is told to use by saying the GL runs on a graphics card.
  subjects.push(await startSubject('renderer chosen here', {}));
  if (!IDLE_ONLY) subjects.push(await startSubject('WebGL add-on', { QUILLMERE_GL: 'hardware' }));
  bare = await BareWindow.start();
}, 180_000);
afterAll(async () => {
  probe?.end();
  await bare?.quit();
  for (const s of subjects) await s.app.quit();
});

// The cell right of B's cursor, on the screen (the window sits at 0,0 and its
// page fills it).
async function cellRightOfCursor(s: Subject): Promise<Rect> {
  return s.app.exec<Rect>(
    `const p = window.__qmApp.panes.get(arguments[0]);
     const t = p.term, box = p.el.querySelector('.xterm-screen').getBoundingClientRect();
     const cw = box.width / t.cols, ch = box.height / t.rows, buf = t.buffer.active;
     return { x: box.left + (buf.cursorX + 1) * cw + 1, y: box.top + buf.cursorY * ch + 1, w: cw - 2, h: ch - 2 };`,
    s.b,
  );
}

// Only this window on the screen, at this size, with the keyboard.
function showOnly(xid: string, w: number, h: number): void {
  for (const other of [bare.xid, ...subjects.map((s) => s.xid)]) if (other !== xid) putAside(other);
  place(xid, 0, 0, w, h);
  focusWindow(xid);
}

async function showSubject(s: Subject, w: number, h: number): Promise<void> {
  showOnly(s.xid, w, h);
  await waitFor('the page at its size', async () =>
    (await s.app.exec<boolean>('return innerWidth === arguments[0] && innerHeight === arguments[1]', w, h)) ? true : undefined,
  );
  await s.app.exec('window.__qmApp.panes.get(arguments[0]).focus()', s.b);
  await sleep(300);
}

async function keysIntoPane(s: Subject, n: number): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < n; i++) {
    if (s.typed > 0 && s.typed % KEYS_PER_LINE === 0) {
      await probe.key('Return');
      await sleep(100);
    }
    const rect = await cellRightOfCursor(s);
    await sleep(80 + Math.random() * 120);
    const t = await probe.keyToChange(rect, LETTERS[s.typed % LETTERS.length], KEY_TIMEOUT_MS);
    s.typed++;
    times.push(t ?? KEY_TIMEOUT_MS);
  }
  return times;
}

let typedInBare = 0;
async function keysIntoBare(n: number, w: number, h: number): Promise<number[]> {
  showOnly(bare.xid, w, h);
  const { x, y, cw, lh } = bare.geometry;
  // Until a click in it, WebKit leaves what is typed into a window nobody has
  // clicked undrawn (the program's window is clicked into by the harness). The
  // click lands right of the current line's end, where the caret already is.
  clickAt(x + (typedInBare % KEYS_PER_LINE) * cw + 2 * cw, y + Math.floor(typedInBare / KEYS_PER_LINE) * lh + lh / 2);
  await sleep(300);
  const times: number[] = [];
  for (let i = 0; i < n; i++) {
    const col = typedInBare % KEYS_PER_LINE;
    const row = Math.floor(typedInBare / KEYS_PER_LINE);
    if (typedInBare > 0 && col === 0) {
      await probe.key('Return');
      await sleep(100);
    }
    const left = Math.ceil(x + col * cw + 2);
    const right = Math.floor(x + (col + 1) * cw - 2);
    const rect = { x: left, y: y + row * lh + 2, w: right - left, h: lh - 4 };
    await sleep(80 + Math.random() * 120);
    const t = await probe.keyToChange(rect, LETTERS[typedInBare % LETTERS.length], KEY_TIMEOUT_MS);
    typedInBare++;
    times.push(t ?? KEY_TIMEOUT_MS);
  }
  return times;
}

function clickAt(x: number, y: number): void {
  xdotool('mousemove', '--sync', String(Math.round(x)), String(Math.round(y)));
  xdotool('click', '1');
}

const ms = (v: number): string => `${v.toFixed(1)} ms`;
const summary = (v: number[]): string => `median ${ms(median(v))}, p90 ${ms(percentile(v, 90))}, max ${ms(Math.max(...v))} (${v.length} keys)`;

test('key to glyph on the screen in a pane, idle and beside a flood, against a bare textarea', async () => {
  const renderers = await Promise.all(
    subjects.map((s) =>
      s.app.exec<string>('return window.__qmApp.panes.get(arguments[0]).el.querySelector(".xterm-screen canvas") ? "WebGL canvas" : "DOM rows"', s.b),
    ),
  );
  const lines = [
    `key → glyph on the screen (${subjects.map((s, i) => `${s.name}: ${renderers[i]}`).join('; ')}; load average at start ${loadAverage()})`,
  ];
  // The bare window's first keys after its start can take seconds to show.
  for (let i = 0; i < WARM_UP_KEYS_MOST; i++) {
    const [t] = await keysIntoBare(1, SIZES[0][0], SIZES[0][1]);
    if (t < WARM_KEY_MS) break;
  }
  for (const [w, h] of SIZES) {
    const ref: number[] = [];
    const idle = subjects.map((): number[] => []);
    for (let round = 0; round < ROUNDS; round++) {
      ref.push(...(await keysIntoBare(KEYS_PER_BLOCK, w, h)));
      for (const [i, s] of subjects.entries()) {
        await showSubject(s, w, h);
        idle[i].push(...(await keysIntoPane(s, KEYS_PER_BLOCK)));
      }
    }
    const flood: number[][] = [];
    for (const s of IDLE_ONLY ? [] : subjects) {
      await showSubject(s, w, h);
      await sendText(s, s.a, 'cat /dev/urandom | base64\r');
      await sleep(1500);
      flood.push(await keysIntoPane(s, FLOOD_KEYS));
      await sendText(s, s.a, '\x03');
      // The flood's backlog drawn and the prompt back.
      await sleep(3000);
    }
    lines.push(`${w}×${h} (load average ${loadAverage()}):`, `  bare window's textarea (reference): ${summary(ref)}`);
    for (const [i, s] of subjects.entries()) {
      lines.push(`  ${s.name}, neighbour idle:     ${summary(idle[i])}; ${(median(idle[i]) / median(ref)).toFixed(2)} × reference`);
      if (flood[i]) lines.push(`  ${s.name}, neighbour flooding: ${summary(flood[i])}; ${(median(flood[i]) / median(idle[i])).toFixed(2)} × idle`);
    }
  }
  console.log(lines.join('\n'));
  expect(subjects[0].typed).toBeGreaterThan(0);
});
