// Bytes per second that a core channel delivers into a page handler as byte
// arrays (the host's base64 path), beside the same bytes pushed as JSON array
// literals, in one run of the real program.
import { afterAll, beforeAll, expect, test } from 'vitest';

import { App, testHostBinary } from '../tests/e2e/harness';

let app: App;
beforeAll(async () => {
  app = await App.start({ binary: testHostBinary });
});
afterAll(async () => {
  await app?.quit();
});

async function measure(total: number, chunk: number, asJsonArray: boolean): Promise<number> {
  return app.run<number>(
    `
    const [total, chunk, asJsonArray] = arguments;
    let bytes = 0;
    const start = performance.now();
    await new Promise((resolve) => {
      const ch = new window.__qm.Channel((m) => {
        bytes += m.length;
        if (bytes >= total) resolve();
      });
      window.__qm.invoke('test_bytes_flood', { onOutput: ch, total, chunk, asJsonArray });
    });
    return bytes / ((performance.now() - start) / 1000);
  `,
    total,
    chunk,
    asJsonArray,
  );
}

test('channel bytes: byte arrays against JSON array literals', async () => {
  const rows: string[] = [];
  for (const [chunk, total] of [
    [32 * 1024, 16 * 1024 * 1024],
    [1400, 4 * 1024 * 1024],
  ]) {
    await measure(total / 8, chunk, false); // warm up
    const bytes = await measure(total, chunk, false);
    const json = await measure(total / 4, chunk, true);
    rows.push(
      `chunk ${chunk} B: byte arrays ${(bytes / 1e6).toFixed(1)} MB/s, JSON arrays ${(json / 1e6).toFixed(1)} MB/s, ratio ${(bytes / json).toFixed(1)}x`,
    );
    expect(bytes).toBeGreaterThan(0);
  }
  console.log(rows.join('\n'));
});
