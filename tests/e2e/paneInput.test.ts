// Input is never dropped without a word: a write the core refuses is shown in
// the pane, and the interrupt key still gets through ahead of what is held.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, Key, waitFor } from './harness';
import { screen, typeLine, waitPanes, waitPrompt, waitScreen } from './panePage';

describe('input to a program that does not read', () => {
  let app: App;
  beforeAll(async () => {
    app = await App.start();
  });
  afterAll(async () => {
    await app?.quit();
  });

  test('a refused write shows its notice in the pane; Ctrl+C then ends the program and drops the held paste', async () => {
    const [a] = await waitPanes(app, 1);
    await waitPrompt(app, a);
    await typeLine(app, 'sleep 600');
    await app.run(
      `const pane = window.__qmApp.panes.get(arguments[0]);
       pane.sendText('echo pasted-$((2+3))\\r'.repeat(100000));
       await new Promise((r) => setTimeout(r, 500));
       pane.sendText('abc');`,
      a,
    );
    const notice = await waitFor('the notice', () =>
      app.exec<string>("return document.querySelector('.pane .pane-notice')?.textContent ?? ''").then((t) => t || undefined),
    );
    expect(notice).toMatch(/^Input not sent \(3 bytes\): io error: the pane's program is not reading its input \(\d+ KiB wait for it\)$/);

    await app.chord(Key.Control, 'c');
    await waitPrompt(app, a);
    await typeLine(app, 'echo "free $((20 + 1))"');
    await waitScreen(app, a, /^free 21$/);
    expect(await screen(app, a)).not.toContain('pasted-5');
  });
});
