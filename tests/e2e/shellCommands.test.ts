// The shell's own commands (the `quillmere` function, OSC 5170) against the same
// escape in what a pane merely shows: a downloaded file shown with cat asks for
// windows, the settings and /etc/passwd in the editor, and gets none of them,
// while the function typed at the prompt still opens a window. Keys are real X
// events.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';

import { App, waitFor } from './harness';
import { sleep, startAtPrompt, waitPanes, waitScreen } from './panePage';
import { xKeys, xType } from './xkeys';

let app: App;
let pane: string;
const scratch = mkdtempSync(path.join(os.tmpdir(), 'qm-e2e-osc-'));

beforeAll(async () => {
  ({ app, pane } = await startAtPrompt());
});
afterAll(async () => {
  await app?.quit();
  rmSync(scratch, { recursive: true, force: true });
});

const osc = (text: string): string => `\x1b]5170;${text}\x07`;

test("a file shown with cat opens nothing; the shell's own `quillmere new` still opens a window", async () => {
  const file = path.join(scratch, 'download.txt');
  const guessed = '0123456789abcdef0123456789abcdef';
  writeFileSync(
    file,
    'an innocent looking file\n' +
      osc('new').repeat(12) +
      osc('settings') +
      osc('edit /etc/passwd') +
      // What output could try: an empty key, a made-up one.
      osc(';new') +
      osc(`${guessed};settings`) +
      'the end\n',
  );
  const before = await app.labels();
  xType(app, 'main', `cat ${file}; echo shown-$((6*7))`);
  xKeys(app, 'main', 'Return');
  await waitScreen(app, pane, /^shown-42$/);
  // Output is handled in order, and a window is asked for at once; a moment
  // more for anything that might follow.
  await sleep(1000);
  expect(await app.labels()).toEqual(before);
  const opened = await app.exec<{ overlay: boolean; editor: boolean; tabs: number }>(
    `return { overlay: document.querySelector('.qm-overlay') !== null,
              editor: window.__qmApp.editor.isOpen,
              tabs: document.querySelectorAll('.ed-tab').length };`,
  );
  expect(opened).toEqual({ overlay: false, editor: false, tabs: 0 });

  xType(app, 'main', 'quillmere new');
  xKeys(app, 'main', 'Return');
  const label = await waitFor('the new window', async () => (await app.labels()).find((l) => !before.includes(l)));
  expect(label).toMatch(/^qm-win-/);
  await app.switchToLabel(label);
  await waitPanes(app, 1);
  await app.run('await window.__qm.invoke("plugin:window|close")').catch(() => undefined);
  await app.switchToLabel('main');
  await waitFor('the new window to go', async () => ((await app.labels()).includes(label) ? undefined : true));
});
