// Output is kept across a move: a pane printing numbered lines is detached and
// handed back while it prints, and every number shows exactly once, in order.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, waitFor } from './harness';
import { paneIds, prefix, screen, sleep, typeLine, waitPanes, waitPrompt, waitScreen } from './panePage';

describe('a pane that moves while it prints', () => {
  let app: App;
  beforeAll(async () => {
    app = await App.start();
  });
  afterAll(async () => {
    await app?.quit();
  });

  test('detached and handed back during a line every 10 ms: every number arrives once, in order', async () => {
    const [a] = await waitPanes(app, 1);
    await waitPrompt(app, a);
    await prefix(app, '\\');
    const [, b] = await waitPanes(app, 2);
    await waitPrompt(app, b);
    // A line every 10 ms from one process: a loop that starts a sleep for each
    // line runs far slower than that on a busy machine.
    await typeLine(app, `perl -e '$| = 1; for (1..600) { print "n$_\\n"; select(undef, undef, undef, 0.01) }'; echo "end $((6 * 7))"`);
    await waitScreen(app, b, /^n20$/);

    await prefix(app, 'd');
    const label = await waitFor('the detached window', async () => (await app.labels()).find((l) => l.startsWith('detached-')));
    await app.switchToLabel(label);
    await waitFor('the detached pane', () => app.exec<boolean>('return !!window.__qmDetached?.pane').then((v) => v || undefined));
    await sleep(1000);
    await prefix(app, 'd');
    await app.switchToLabel('main');
    await waitFor('the pane back', async () => ((await paneIds(app)).includes(b) ? true : undefined));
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
