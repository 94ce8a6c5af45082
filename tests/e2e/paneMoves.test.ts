// Output is kept across a move: a pane printing numbered lines is detached and
// handed back while it prints, and every number shows exactly once, in order,
// also when the page giving the pane up is seconds behind the output.
import { afterEach, beforeEach, describe, expect, test } from 'vitest';

import { App, waitFor } from './harness';
import { paneIds, prefix, screen, sleep, typeLine, waitPanes, waitPrompt, waitScreen } from './panePage';

// Makes the window's widget of the pane take each chunk of output `ms` after it
// came, in order, as a page buried in work would: what the shell printed in the
// last `ms` is not yet on the screen that the move serialises.
const lagBehind = (app: App, id: string, ms: number): Promise<unknown> =>
  app.exec(
    `const main = window.__qmApp;
     const pane = main ? main.panes.get(arguments[0]) : window.__qmDetached.pane;
     const write = pane.term.write.bind(pane.term);
     pane.term.write = (data, done) => setTimeout(() => write(data, done), arguments[1]);`,
    id,
    ms,
  );

describe('a pane that moves while it prints', () => {
  let app: App;
  beforeEach(async () => {
    app = await App.start();
  });
  afterEach(async () => {
    await app?.quit();
  });

  // 4 s: longer than any fixed wait a move might put on the page.
  test.each([
    ['a page that keeps up', 0],
    ['pages 4 s behind the output', 4000],
  ])('detached and handed back during a line every 10 ms, %s: every number arrives once, in order', async (_, lagMs) => {
    const [a] = await waitPanes(app, 1);
    await waitPrompt(app, a);
    await prefix(app, '\\');
    const [, b] = await waitPanes(app, 2);
    await waitPrompt(app, b);
    // A line every 10 ms from one process: a loop that starts a sleep for each
    // line runs far slower than that on a busy machine.
    await typeLine(app, `perl -e '$| = 1; for (1..600) { print "n$_\\n"; select(undef, undef, undef, 0.01) }'; echo "end $((6 * 7))"`);
    await waitScreen(app, b, /^n20$/);

    if (lagMs) await lagBehind(app, b, lagMs);
    await prefix(app, 'd');
    const label = await waitFor('the detached window', async () => (await app.labels()).find((l) => l.startsWith('detached-')));
    await app.switchToLabel(label);
    await waitFor('the detached pane', () => app.exec<boolean>('return !!window.__qmDetached?.pane').then((v) => v || undefined));
    if (lagMs) await lagBehind(app, b, lagMs);
    await sleep(1000);
    await prefix(app, 'd');
    await app.switchToLabel('main');
    await waitFor('the pane back', async () => ((await paneIds(app)).includes(b) ? true : undefined), 30_000);
    await waitFor('the end of the loop', async () => ((await screen(app, b)).includes('end 42') ? true : undefined), 60_000);

    const numbers = (await screen(app, b)).flatMap((line) => {
      const m = /^n(\d+)$/.exec(line);
      return m ? [Number(m[1])] : [];
    });
    const missing = Array.from({ length: 600 }, (_, i) => i + 1).filter((n) => !numbers.includes(n));
    expect({ missing, twice: numbers.filter((n, i) => numbers.indexOf(n) !== i) }).toEqual({ missing: [], twice: [] });
    expect(numbers).toEqual(Array.from({ length: 600 }, (_, i) => i + 1));
  });
});
