// A steady trickle of output drawn on time: a program in a pane prints lines of
// 150 bytes, each starting with the wall-clock time it was written, and the
// page notes when the widget has drawn each line. In one run:
// - one line every 0.9 ms, a pace at which no pause ever ends a gathered chunk;
// - the reference: one line every 50 ms, each of which goes to the page alone.
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';

import type { App } from '../tests/e2e/harness';
import { startAtPrompt } from '../tests/e2e/panePage';
import { loadAverage, median, percentile, sleep } from './xscreen';

const ROUNDS = 3;

let app: App;
let id: string;

// Prints `count` lines `gap` ms apart (a busy wait: a sleep oversleeps).
const PRINTER = `
import sys, time
count, gap = int(sys.argv[1]), float(sys.argv[2]) / 1000
out = sys.stdout.buffer
next = time.monotonic()
for i in range(count):
    while time.monotonic() < next: pass
    next += gap
    head = b'T%.3f ' % (time.time() * 1000)
    out.write(head + b'x' * (149 - len(head)) + b'\\n')
    out.flush()
`;

beforeAll(async () => {
  ({ app, pane: id } = await startAtPrompt());
  writeFileSync(path.join(app.home, 'printer.py'), PRINTER);
  // At every frame the widget draws, the lines in view it has not seen before,
  // with how long after their writing they were drawn.
  await app.exec(
    `const term = window.__qmApp.panes.get(arguments[0]).term;
     const hook = window.__qmTrickle = { since: 0, seen: new Set(), late: [] };
     term.onRender(() => {
       const now = performance.timeOrigin + performance.now();
       const b = term.buffer.active;
       for (let y = b.viewportY; y < b.viewportY + term.rows; y++) {
         const m = /^T(\\d+\\.\\d+) /.exec(b.getLine(y)?.translateToString(true) ?? '');
         if (m && Number(m[1]) >= hook.since && !hook.seen.has(m[1])) { hook.seen.add(m[1]); hook.late.push(now - Number(m[1])); }
       }
     });`,
    id,
  );
});
afterAll(async () => {
  await app?.quit();
});

// Runs the printer and gives how late each line it printed was drawn.
async function run(count: number, gapMs: number): Promise<number[]> {
  // Lines of an earlier run still in view do not count.
  await app.exec('Object.assign(window.__qmTrickle, { since: Date.now(), seen: new Set(), late: [] })');
  await app.exec('window.__qmApp.panes.get(arguments[0]).sendText(arguments[1])', id, `python3 ${path.join(app.home, 'printer.py')} ${count} ${gapMs}\r`);
  // Lines scrolled past between two frames are never in view: most, not all, are seen.
  await sleep(count * gapMs + 2000);
  return app.exec<number[]>('return window.__qmTrickle.late');
}

const ms = (v: number): string => `${v.toFixed(1)} ms`;
const summary = (v: number[]): string => `p50 ${ms(median(v))}, p99 ${ms(percentile(v, 99))}, max ${ms(Math.max(...v))} (${v.length} lines seen)`;

test('lines of a steady trickle are drawn soon after they were written', async () => {
  const trickle: number[] = [];
  const reference: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    reference.push(...(await run(60, 50)));
    trickle.push(...(await run(2000, 0.9)));
  }
  console.log(
    [
      `output line written → drawn by the widget (load average ${loadAverage()}):`,
      `  one line every 50 ms (reference): ${summary(reference)}`,
      `  one line every 0.9 ms:            ${summary(trickle)}`,
      `  ratio p50: ${(median(trickle) / median(reference)).toFixed(2)}, p99: ${(percentile(trickle, 99) / percentile(reference, 99)).toFixed(2)}`,
    ].join('\n'),
  );
  expect(trickle.length).toBeGreaterThan(0);
});
