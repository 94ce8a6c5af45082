// A 1 MiB paste through write_pty in the real program (a million-number JSON
// array built, sent, parsed and queued), beside a request of the same JSON
// size that holds one string (stash_handoff), in one run.
import { afterAll, beforeAll, expect, test } from 'vitest';

import { App } from '../tests/e2e/harness';

let app: App;
beforeAll(async () => {
  app = await App.start();
});
afterAll(async () => {
  await app?.quit();
});

test('write_pty: 1 MiB paste against a string request of the same size', async () => {
  const id = await app.run<string>(`
    const ch = new window.__qm.Channel(() => {});
    return await window.__qm.invoke('spawn_pty', { onOutput: ch, opts: {} });
  `);
  await app.invoke('write_pty', { paneId: id, data: [...Buffer.from('stty raw -echo; cat > /dev/null\r')] });
  await new Promise((r) => setTimeout(r, 1000));
  const r = await app.run<{ paste: number[]; text: number[]; size: number }>(
    `
    const bytes = new Array(1048576).fill(0).map((_, i) => 32 + (i % 95));
    const text = JSON.stringify(bytes);
    const paste = [], same = [];
    for (let i = 0; i < 7; i++) {
      let t0 = performance.now();
      await window.__qm.invoke('write_pty', { paneId: arguments[0], data: bytes });
      paste.push(performance.now() - t0);
      t0 = performance.now();
      await window.__qm.invoke('stash_handoff', { paneId: 'bench', data: text });
      same.push(performance.now() - t0);
    }
    return { paste, text: same, size: text.length };
  `,
    id,
  );
  const median = (v: number[]): number => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const paste = median(r.paste);
  const text = median(r.text);
  console.log(
    `write_pty 1 MiB paste: median ${paste.toFixed(0)} ms (first ${r.paste[0].toFixed(0)} ms); ` +
      `a ${(r.size / 1e6).toFixed(1)} MB string request: ${text.toFixed(0)} ms; ratio ${(paste / text).toFixed(1)}`,
  );
  await app.invoke('close_pty', { paneId: id });
  expect(paste).toBeGreaterThan(0);
});
