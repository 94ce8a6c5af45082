import { mkdirSync, readdirSync, readlinkSync, renameSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, threadsNamed, waitFor } from './harness';

function inotifyFds(pid: number): number {
  let n = 0;
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      if (readlinkSync(`/proc/${pid}/fd/${fd}`) === 'anon_inode:inotify') n++;
    } catch {
      // closed while we looked
    }
  }
  return n;
}

describe('directory watching', () => {
  let app: App;
  let pid: number;
  let inotifyAtStart: number;
  beforeAll(async () => {
    app = await App.start();
    pid = app.pid!;
    // WebKit has instances of its own; ours come and go with the watchers.
    inotifyAtStart = inotifyFds(pid);
  });
  afterAll(async () => {
    await app?.quit();
  });

  test('a watched folder sends its batches exactly as the page spelled it', async () => {
    const dir = path.join(app.home, 'watched');
    mkdirSync(path.join(dir, 'sub'), { recursive: true });
    await app.exec(`
      window.__batches = [];
      window.__watch = new window.__qm.Channel((m) => window.__batches.push(m));
    `);
    expect(await app.run('return await window.__qm.invoke("fs_watch", { onChange: window.__watch });')).toBeNull();
    expect(threadsNamed(pid, 'qm-fs-watch')).toBe(1);
    expect(await app.invoke('fs_watch_dirs', { dirs: [dir + '/', dir + '/sub'] })).toBeNull();

    writeFileSync(path.join(dir, 'a.txt'), 'x');
    const first = await waitFor('a batch', () =>
      app.exec<string[][]>('return window.__batches.length ? window.__batches : false'),
    );
    expect(first).toEqual([[dir + '/']]);

    renameSync(path.join(dir, 'sub'), path.join(dir, 'moved'));
    const second = await waitFor('a second batch', () =>
      app.exec<string[][]>('return window.__batches.length > 1 ? window.__batches : false'),
    );
    expect([...second[1]].sort()).toEqual([dir + '/', dir + '/sub'].sort());

    expect(await app.invoke('fs_unwatch')).toBeNull();
    await waitFor('the debounce thread to end', () => threadsNamed(pid, 'qm-fs-watch') === 0);
  });

  test('watch and unwatch cycles leave no instance or thread behind', async () => {
    const dir = path.join(app.home, 'cycles');
    mkdirSync(dir, { recursive: true });
    await app.run(
      `for (let i = 0; i < 100; i++) {
        await window.__qm.invoke('fs_watch', { onChange: new window.__qm.Channel(() => {}) });
        await window.__qm.invoke('fs_watch_dirs', { dirs: [arguments[0]] });
        await window.__qm.invoke('fs_unwatch', {});
      }`,
      dir,
    );
    await waitFor('every watcher thread to end', () =>
      threadsNamed(pid, 'qm-fs-watch') === 0 && threadsNamed(pid, 'qm-inotify') === 0 ? true : undefined,
    );
    expect(inotifyFds(pid)).toBe(inotifyAtStart);
  });
});
