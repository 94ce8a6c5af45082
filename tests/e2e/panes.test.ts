// The pane commands of the real program through the wire: real shells, output
// on a page's channel, exact refusal texts, and a large paste that leaves the
// main thread free.
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, waitFor } from './harness';

let app: App;
beforeAll(async () => {
  app = await App.start();
});
afterAll(async () => {
  await app?.quit();
});

// Starts a pane whose output the page collects as text in window.__qmOut[id].
async function spawnCollecting(): Promise<string> {
  return app.run<string>(`
    window.__qmOut ??= {};
    let text = '';
    const decoder = new TextDecoder();
    let id = null;
    // Output may arrive before the id does.
    const ch = new window.__qm.Channel((bytes) => {
      text += decoder.decode(bytes, { stream: true });
      if (id) window.__qmOut[id] = text;
    });
    id = await window.__qm.invoke('spawn_pty', { onOutput: ch, opts: { shell: '/bin/bash' } });
    window.__qmOut[id] = text;
    return id;
  `);
}

const typeLine = (id: string, line: string): Promise<unknown> =>
  app.invoke('write_pty', { paneId: id, data: [...Buffer.from(line + '\r')] });

// 1 MiB of printable ASCII (no control characters), the same in page and test.
function printableBytes(): number[] {
  const bytes = new Array<number>(1048576);
  let seed = 7;
  for (let i = 0; i < bytes.length; i++) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    bytes[i] = 32 + ((seed >>> 16) % 95);
  }
  return bytes;
}

const outputOf = (id: string): Promise<string> => app.exec<string>('return window.__qmOut[arguments[0]] ?? ""', id);

describe('panes through the wire', () => {
  test("the main window's first pane is the first pane of the run", async () => {
    const ids = await waitFor('the first pane', async () => {
      const listed = await app.invoke<string[]>('list_panes');
      return listed.length >= 1 ? listed : undefined;
    });
    expect(ids).toEqual(['pane-1']);
  });

  test("a command typed with write_pty answers on the page's channel", async () => {
    const id = await spawnCollecting();
    await waitFor('a prompt', async () => ((await outputOf(id)).length > 0 ? true : undefined));
    await typeLine(id, 'echo e2e-$((20+22))');
    await waitFor('the answer', async () => ((await outputOf(id)).includes('e2e-42') ? true : undefined));
    expect(await app.invoke('close_pty', { paneId: id })).toBeNull();
    expect(await app.invoke('close_pty', { paneId: id })).toBeNull();
  });

  test('unknown ids are named exactly, whatever they hold', async () => {
    for (const id of ['', 'a"b\\c\nd', 'pane-999']) {
      expect(await app.invokeError('write_pty', { paneId: id, data: [] })).toBe(`pane not found: ${id}`);
      expect(await app.invokeError('resize_pty', { paneId: id, cols: 0, rows: 0 })).toBe(`pane not found: ${id}`);
      expect(await app.invoke('close_pty', { paneId: id })).toBeNull();
    }
  });

  test('a 1 MiB paste returns while the program does not read, and arrives whole', async () => {
    const id = await spawnCollecting();
    const out = path.join(app.home, 'paste.out');
    const go = path.join(app.home, 'paste.go');
    // The program reads nothing until the test makes the file it waits for, so
    // a paste that waited for the reader would never return.
    await typeLine(id, `stty raw -echo; echo raw-$((5*5)); until [ -e ${go} ]; do sleep 0.05; done; head -c 1048576 > ${out}`);
    await waitFor('raw mode', async () => ((await outputOf(id)).includes('raw-25') ? true : undefined));
    const timing = await app.run<{ paste: number; list: number }>(`
      const bytes = (${printableBytes.toString()})();
      const t0 = performance.now();
      await window.__qm.invoke('write_pty', { paneId: arguments[0], data: bytes });
      const t1 = performance.now();
      await window.__qm.invoke('list_panes', {});
      const t2 = performance.now();
      return { paste: t1 - t0, list: t2 - t1 };
    `, id);
    // Only for the log: speed is measured by the benchmarks.
    console.log(`write_pty of 1 MiB through the wire: ${timing.paste.toFixed(0)} ms; list_panes after it: ${timing.list.toFixed(1)} ms`);
    // Both answered while the program still had not read a byte.
    expect(existsSync(out)).toBe(false);
    writeFileSync(go, '');
    await waitFor('the file', () => (statSync(out, { throwIfNoEntry: false })?.size === 1048576 ? true : undefined), 60_000);
    expect(readFileSync(out).equals(Buffer.from(printableBytes()))).toBe(true);
    expect(await app.invoke('close_pty', { paneId: id })).toBeNull();
  });
});
