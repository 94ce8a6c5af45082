// The Linux selection conventions with real X input: text selected in a pane is
// the desktop's primary selection, a middle click pastes that, and Ctrl+V stays
// the clipboard.
import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, expect, test } from 'vitest';

import { App, waitFor, xdotool } from './harness';
import { screen, startAtPrompt, waitScreen } from './panePage';
import { xKeys, xType } from './xkeys';

let app: App;
let pane: string;

beforeAll(async () => {
  ({ app, pane } = await startAtPrompt());
});
afterAll(async () => {
  await app?.quit();
});

const primary = (): string => {
  try {
    return execFileSync('xclip', ['-o', '-selection', 'primary'], { timeout: 5000 }).toString();
  } catch {
    return '';
  }
};

test('a selection in a pane is the primary selection; middle click pastes it, Ctrl+V the clipboard', async () => {
  await app.exec('await navigator.clipboard.writeText("OLDCLIP")');
  xType(app, 'main', 'echo COPY-ME');
  xKeys(app, 'main', 'Return');
  await waitScreen(app, pane, /^COPY-ME$/);
  // Selected as a drag would: the widget's own selection.
  await app.exec(
    `const t = window.__qmApp.panes.get(arguments[0]).term;
     const b = t.buffer.active;
     for (let i = b.length - 1; i >= 0; i--) if (b.getLine(i).translateToString(true) === 'COPY-ME') { t.select(0, i, 7); break; }`,
    pane,
  );
  await waitFor('the primary selection', () => (primary() === 'COPY-ME' ? true : undefined));

  const [x, y] = await app.exec<number[]>(
    `const r = window.__qmApp.panes.get(arguments[0]).el.getBoundingClientRect();
     return [Math.floor(r.left + r.width / 2), Math.floor(r.top + r.height / 2)];`,
    pane,
  );
  xdotool('mousemove', '--window', app.xWindowOf('main')!, String(x), String(y), 'click', '2');
  const last = async (): Promise<string> => (await screen(app, pane)).filter((l) => l !== '').at(-1) ?? '';
  await waitFor('the middle-click paste', async () => ((await last()).endsWith('COPY-ME') ? true : undefined));
  expect(await last()).not.toContain('OLDCLIP');
  xKeys(app, 'main', 'ctrl+v');
  await waitFor('the Ctrl+V paste', async () => ((await last()).endsWith('COPY-MEOLDCLIP') ? true : undefined));
  xKeys(app, 'main', 'ctrl+u');
});
