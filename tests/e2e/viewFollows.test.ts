// The view follows the output to its end after `clear`: the scrollback clear
// must never leave the viewport behind, mid-buffer, as if the command hung.
import { writeFileSync } from 'node:fs';
import path from 'node:path';

import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, waitFor } from './harness';
import { sleep, typeLine, waitPanes, waitPrompt } from './panePage';

interface View {
  marked: boolean; // the marker line is there, and the cursor on the prompt below it
  viewportY: number;
  baseY: number;
}

const view = (app: App, id: string, mark: string): Promise<View> =>
  app.exec<View>(
    `const pane = window.__qmApp.panes.get(arguments[0]);
     const b = pane.term.buffer.active;
     let at = -1;
     for (let i = b.length - 1; i >= 0 && at < 0; i--) if (b.getLine(i).translateToString(true) === arguments[1]) at = i;
     const cursor = b.baseY + b.cursorY;
     return { marked: at >= 0 && cursor > at && b.cursorX > 0, viewportY: b.viewportY, baseY: b.baseY };`,
    id,
    mark,
  );

describe('the view after clear', () => {
  let app: App;
  beforeAll(async () => {
    app = await App.start();
  });
  afterAll(async () => {
    await app?.quit();
  });

  // A fault seen in 1 of 5 tries or more shows in 20 with a chance of 99%.
  test.each([
    ['clear; seq 1 300', 20],
    ['clear; cat ~/one-mb.txt', 20],
  ])('%s, %i times: the prompt is drawn at the bottom every time', async (command, times) => {
    writeFileSync(
      path.join(app.home, 'one-mb.txt'),
      Array.from({ length: 20_000 }, (_, i) => `line ${String(i).padStart(6, '0')} ${'x'.repeat(36)}`).join('\n') + '\n',
    );
    const [id] = await waitPanes(app, 1);
    await waitPrompt(app, id);
    const behind: number[] = [];
    for (let i = 0; i < times; i++) {
      const n = 1000 + i;
      await typeLine(app, `${command}; echo "mark-$((${n} + 1))"`);
      await waitFor(`run ${i}`, () => view(app, id, `mark-${n + 1}`).then((v) => (v.marked ? v : undefined)), 60_000);
      // Long enough for the drawing of a few frames, where a late scroll lands.
      await sleep(400);
      const v = await view(app, id, `mark-${n + 1}`);
      if (v.viewportY !== v.baseY) behind.push(i);
    }
    expect(behind).toEqual([]);
  }, 400_000);
});
