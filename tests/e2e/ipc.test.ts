import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, testHostBinary, waitFor } from './harness';

describe('commands, channels and events between page and core', () => {
  let app: App;
  beforeAll(async () => {
    app = await App.start({ binary: testHostBinary });
  });
  afterAll(async () => {
    await app?.quit();
  });

  test('the hand-off store answers through the wire', async () => {
    expect(await app.invoke('take_handoff', { paneId: 'pane-1' })).toBeNull();
    expect(await app.invoke('stash_handoff', { paneId: 'pane-1', data: 'screen' })).toBeNull();
    expect(await app.invoke('stash_handoff', { paneId: 'pane-2', data: '' })).toBeNull();
    expect(await app.invoke('take_handoff', { paneId: 'pane-1' })).toBe('screen');
    expect(await app.invoke('take_handoff', { paneId: 'pane-1' })).toBeNull();
    expect(await app.invoke('take_handoff', { paneId: 'pane-2' })).toBe('');
  });

  test('refusals come back as plain strings naming the command and key', async () => {
    expect(await app.invokeError('create_pane')).toBe('command create_pane not found');
    expect(await app.invokeError('Write_pty')).toBe('command Write_pty not found');
    expect(await app.invokeError('write_pty', { paneId: 'pane-1', data: 'x' })).toMatch(
      /^invalid args `data` for command `write_pty`: invalid type: string "x", expected /,
    );
    expect(await app.invokeError('take_handoff', {})).toBe('command take_handoff missing required key paneId');
    for (const onOutput of [5, {}]) {
      const e = await app.invokeError('spawn_pty', { onOutput, opts: {} });
      expect(e).toMatch(/^invalid channel `onOutput` for command `spawn_pty`: /);
    }
    // A file command rejects from its task, after the dispatch took it.
    expect(await app.invokeError('read_text_file', {})).toBe('command read_text_file missing required key path');
  });

  test('pages cannot leave the application or open windows of their own', async () => {
    expect(await app.exec('return window.open("http://127.0.0.1:9/") === null')).toBe(true);
    await app.exec('location.href = "http://127.0.0.1:9/elsewhere"');
    await new Promise((r) => setTimeout(r, 300));
    expect(await app.exec('return location.origin')).toBe('quillmere://localhost');
    expect(await app.windowHandles()).toHaveLength(1);
  });

  test('a request is never left pending', async () => {
    expect(await app.invokeError('test_throw')).toBe('command test_throw failed: thrown by the test command');
    expect(await app.invokeError('test_answer_later')).toBe('the command ended without an answer');
  });

  // Page script: `n` channel messages sent from a worker thread, counted as they
  // arrive and checked for order.
  const FLOOD_IN_ORDER = `
    async function floodInOrder(n) {
      let count = 0, inOrder = true;
      await new Promise((resolve) => {
        const ch = new window.__qm.Channel((m) => {
          if (m !== count) inOrder = false;
          if (++count === n) resolve();
        });
        window.__qm.invoke('test_channel_flood', { onOutput: ch, count: n });
      });
      return { count, inOrder };
    }`;

  test('10,000 channel messages from a worker thread arrive in order', async () => {
    const got = await app.run<{ count: number; inOrder: boolean }>(`${FLOOD_IN_ORDER} return floodInOrder(10000);`);
    expect(got).toEqual({ count: 10000, inOrder: true });
  });

  test('a page whose message stream was taken from it opens it again; a request naming no stream is refused', async () => {
    const got = await app.run<{ status: number; count: number; inOrder: boolean }>(`
      // A second request for the stream replaces the page's own, which ends.
      const other = await fetch('/__qm/messages?stream=another');
      await new Promise((r) => setTimeout(r, 1000));
      ${FLOOD_IN_ORDER}
      return { status: other.status, ...(await floodInOrder(1000)) };
    `);
    expect(got).toEqual({ status: 200, count: 1000, inOrder: true });
    // A request that names no stream is refused.
    expect(await app.run<string>(`return fetch('/__qm/messages').then(() => 'answered', () => 'refused')`)).toBe('refused');
  });

  test('byte payloads reach the handler as byte arrays', async () => {
    const got = await app.run<{ bytes: number; kind: string; first: number }>(`
      let bytes = 0, kind = '', first = -1;
      await new Promise((resolve) => {
        const ch = new window.__qm.Channel((m) => {
          kind = m.constructor.name;
          if (first < 0) first = m[0];
          bytes += m.length;
          if (bytes >= 100000) resolve();
        });
        window.__qm.invoke('test_bytes_flood', { onOutput: ch, total: 100000, chunk: 1000, asJsonArray: false });
      });
      return { bytes, kind, first };
    `);
    expect(got).toEqual({ bytes: 100000, kind: 'Uint8Array', first: 32 });
  });

  test('an event emitted on another thread reaches the page listeners and the core listener', async () => {
    await app.run(`
      window.__heard = [];
      await window.__qm.listen('test-core-event', (e) => window.__heard.push(['a', e.payload]));
      const off = await window.__qm.listen('test-core-event', (e) => window.__heard.push(['b', e.payload]));
      window.__off = off;
    `);
    await app.invoke('test_emit_from_thread', { event: 'test-core-event', text: 'one' });
    await waitFor('both listeners', () => app.exec<boolean>('return window.__heard.length === 2'));
    await app.exec('window.__off()');
    await app.invoke('test_emit_from_thread', { event: 'test-core-event', text: 'two' });
    await app.invoke('test_emit_from_thread', { event: 'test-core-event', text: 'elsewhere', to: 'no-such-window' });
    await waitFor('the first listener', () => app.exec<boolean>('return window.__heard.length === 3'));
    expect(await app.exec('return window.__heard')).toEqual([
      ['a', 'one'],
      ['b', 'one'],
      ['a', 'two'],
    ]);
    expect(await app.invoke('test_core_heard')).toEqual(['one', 'two']);
    // A page emit reaches the page listeners of every window and the core.
    await app.run('await window.__qm.emit("test-core-event", "from the page")');
    await waitFor('the page emit', () => app.exec<boolean>('return window.__heard.length === 4'));
    expect(await app.invoke('test_core_heard')).toEqual(['one', 'two', 'from the page']);
    expect(await app.invokeError('plugin:event|listen', { event: 'bad name', handler: { __qmChannel: 99 } })).toMatch(
      /^invalid args `event` for command `plugin:event\\|listen`/,
    );
  });
});
