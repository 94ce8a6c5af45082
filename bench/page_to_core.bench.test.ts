// Page → core in the real program: a 1 MiB paste through write_pty and 8 MiB
// file saves and reads, each beside references from the same run: an empty
// command's round trip, the same bytes moved the other way (a read of a file
// of that size), and the disk's own cost of writing or reading the file.
import { closeSync, fsyncSync, mkdtempSync, openSync, readFileSync, renameSync, rmSync, writeSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { afterAll, beforeAll, expect, test } from 'vitest';

import { App, waitFor } from '../tests/e2e/harness';

const MiB = 1024 * 1024;
const runs = 7;

let app: App;
let dir: string;
beforeAll(async () => {
  app = await App.start();
  dir = mkdtempSync(path.join(os.tmpdir(), 'qm-bench-'));
});
afterAll(async () => {
  await app?.quit();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const median = (v: number[]): number => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const ms = (v: number): string => `${v.toFixed(1)} ms`;

// Text that needs escaping in JSON (quotes, backslashes, tabs, line ends); with
// `wide`, one character per line outside Latin-1, as in most non-English text.
function text(size: number, wide: boolean): string {
  const line = wide ? '\tconst s = "a\\\\b"; // 文字 ok\n' : '\tconst s = "a\\\\b"; // words ok\n';
  const bytes = Buffer.byteLength(line);
  let out = line.repeat(Math.floor(size / bytes));
  out += 'x'.repeat(size - Buffer.byteLength(out));
  return out;
}

// The disk's own cost: writing the bytes through a temporary file, flushed and
// renamed into place (as a save does), and reading them back.
function diskTimes(content: string): { write: number; read: number } {
  const target = path.join(dir, 'disk.txt');
  const write: number[] = [];
  const read: number[] = [];
  for (let i = 0; i < runs; i++) {
    let t0 = performance.now();
    const tmp = `${target}.tmp`;
    const fd = openSync(tmp, 'w');
    writeSync(fd, content);
    fsyncSync(fd);
    closeSync(fd);
    renameSync(tmp, target);
    write.push(performance.now() - t0);
    t0 = performance.now();
    readFileSync(target, 'utf8');
    read.push(performance.now() - t0);
  }
  return { write: median(write), read: median(read) };
}

async function fileTimes(file: string, size: number, wide: boolean): Promise<{ write: number; read: number; ok: boolean }> {
  const r = await app.run<{ write: number[]; read: number[]; ok: boolean }>(
    `
    const [file, size, wide, runs] = arguments;
    const line = wide ? '\\tconst s = "a\\\\\\\\b"; // 文字 ok\\n' : '\\tconst s = "a\\\\\\\\b"; // words ok\\n';
    const bytes = new TextEncoder().encode(line).length;
    let content = line.repeat(Math.floor(size / bytes));
    content += 'x'.repeat(size - new TextEncoder().encode(content).length);
    const write = [], read = [];
    let ok = true;
    for (let i = 0; i < runs; i++) {
      let t0 = performance.now();
      const stamp = await window.__qm.invokeUnordered('write_text_file', { path: file, content, expected: null });
      write.push(performance.now() - t0);
      t0 = performance.now();
      const got = await window.__qm.invoke('read_text_file', { path: file });
      read.push(performance.now() - t0);
      ok = ok && got.content === content && got.stamp.size === size && stamp.size === size;
    }
    return { write, read, ok };
  `,
    file,
    size,
    wide,
    runs,
  );
  return { write: median(r.write), read: median(r.read), ok: r.ok };
}

test('page → core: paste and file transfers against their references', async () => {
  const id = await app.run<string>(`
    const ch = new window.__qm.Channel(() => {});
    return await window.__qm.invoke('spawn_pty', { onOutput: ch, opts: {} });
  `);
  await app.invoke('write_pty', { paneId: id, data: [...Buffer.from('stty raw -echo; cat > /dev/null\r')] });
  await new Promise((r) => setTimeout(r, 1000));

  // The page's clock ticks in whole milliseconds: the mean of many.
  const empty = await app.run<number>(`
    const t0 = performance.now();
    for (let i = 0; i < 200; i++) await window.__qm.invoke('take_handoff', { paneId: 'no-such-pane' });
    return (performance.now() - t0) / 200;
  `);

  // A paste goes the way a pane sends it: through the pane's own command
  // bindings, which choose the route by its size.
  await waitFor('the first pane', () => app.exec<boolean>('return window.__qmApp?.panes?.size > 0'), 30_000);
  const paste = median(
    await app.run<number[]>(
      `
      const bytes = new Uint8Array(${MiB});
      for (let i = 0; i < bytes.length; i++) bytes[i] = 32 + (i % 95);
      const commands = [...window.__qmApp.panes.values()][0].commands;
      const out = [];
      for (let i = 0; i < ${runs}; i++) {
        // The program reads one paste before the next comes, as after a user's paste.
        await new Promise((r) => setTimeout(r, 300));
        const t0 = performance.now();
        await commands.writePty(arguments[0], bytes);
        out.push(performance.now() - t0);
      }
      return out;
    `,
      id,
    ),
  );
  await app.invoke('close_pty', { paneId: id });

  const small = await fileTimes(path.join(dir, 'one.txt'), MiB, false);
  const ascii = await fileTimes(path.join(dir, 'ascii.txt'), 8 * MiB, false);
  const wide = await fileTimes(path.join(dir, 'wide.txt'), 8 * MiB, true);
  const disk = diskTimes(text(8 * MiB, false));

  console.log(
    [
      `empty command round trip: ${empty.toFixed(2)} ms`,
      `write_pty 1 MiB paste: ${ms(paste)}; the same bytes the other way (read_text_file 1 MiB): ${ms(small.read)}; ` +
        `ratio ${(paste / small.read).toFixed(2)}`,
      `write_text_file 8 MiB: ${ms(ascii.write)}; the same bytes the other way (read_text_file): ${ms(ascii.read)}; ` +
        `the disk (write, flush, rename): ${ms(disk.write)}; ratio to the disk ${(ascii.write / disk.write).toFixed(2)}`,
      `read_text_file 8 MiB: ${ms(ascii.read)}; the disk (read): ${ms(disk.read)}`,
      `8 MiB with a non-Latin-1 character per line: write_text_file ${ms(wide.write)}, read_text_file ${ms(wide.read)}`,
    ].join('\n'),
  );
  expect(small.ok && ascii.ok && wide.ok).toBe(true);
});
