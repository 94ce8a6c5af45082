import { mkdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App } from './harness';

interface Stamp {
  modifiedMs: number;
  size: number;
}

describe('file commands through the real program', () => {
  let app: App;
  let dir: string;
  beforeAll(async () => {
    app = await App.start();
    dir = path.join(app.home, 'proj');
    mkdirSync(path.join(dir, 'src'), { recursive: true });
    writeFileSync(path.join(dir, 'b.txt'), 'b');
    writeFileSync(path.join(dir, '.hidden'), '');
  });
  afterAll(async () => {
    await app?.quit();
  });

  test('read_dir lists a prepared folder, folders first', async () => {
    const listing = await app.invoke<{ path: string; parent: string; entries: { name: string; isDir: boolean; hidden: boolean }[]; truncated: boolean }>(
      'read_dir',
      { path: dir },
    );
    expect(listing.path).toBe(dir);
    expect(listing.parent).toBe(app.home);
    expect(listing.truncated).toBe(false);
    expect(listing.entries.map((e) => [e.name, e.isDir, e.hidden])).toEqual([
      ['src', true, false],
      ['.hidden', false, true],
      ['b.txt', false, false],
    ]);
    // No path: the home folder.
    expect((await app.invoke<{ path: string }>('read_dir', {})).path).toBe(app.home);
  });

  test('a save that finds the file changed on disk writes nothing', async () => {
    const file = path.join(dir, 'notes.txt');
    writeFileSync(file, 'one\n');
    const read = await app.invoke<{ content: string; stamp: Stamp }>('read_text_file', { path: file });
    expect(read.content).toBe('one\n');
    const saved = await app.invoke<Stamp>('write_text_file', { path: file, content: 'two\n', expected: read.stamp });
    expect(saved.size).toBe(4);
    // Someone else writes the file meanwhile.
    writeFileSync(file, 'three, from elsewhere\n');
    utimesSync(file, new Date(), new Date(Date.now() + 5000));
    expect(await app.invoke('write_text_file', { path: file, content: 'four\n', expected: saved })).toBeNull();
    expect(readFileSync(file, 'utf8')).toBe('three, from elsewhere\n');
    expect(await app.invoke('file_stamp', { path: path.join(dir, 'missing') })).toBeNull();
    expect(await app.invokeError('read_text_file', { path: dir })).toBe('is a directory');
  });
});
