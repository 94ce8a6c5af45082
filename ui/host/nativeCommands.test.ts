// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, test } from 'vitest';

import { FakeHost } from './fakeHost';
import * as b from './nativeCommands';

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost().install();
});

const channel = { __qmChannel: expect.any(Number) };
const stamp = { modifiedMs: 1700000000000, size: 12 };
const status = { enabled: false, bind: 'lan', allowResize: true, port: 8765, host: null, hostName: 'box', fingerprint: null, sessions: [], devices: [], pairing: null };

describe('native commands', () => {
  const none = () => undefined;
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ['spawnPty', () => b.spawnPty({ cols: 80, rows: 24, cwd: '/tmp' }, none), 'spawn_pty', { onOutput: channel, opts: { cols: 80, rows: 24, cwd: '/tmp' } }],
    ['spawnPty without options', () => b.spawnPty({}, none), 'spawn_pty', { onOutput: channel, opts: {} }],
    ['attachPty', () => b.attachPty('pane-3', none), 'attach_pty', { paneId: 'pane-3', onOutput: channel }],
    ['writePty', () => b.writePty('pane-1', new Uint8Array([104, 0, 255])), 'write_pty', { paneId: 'pane-1', data: [104, 0, 255] }],
    ['writePty of nothing', () => b.writePty('pane-1', new Uint8Array()), 'write_pty', { paneId: 'pane-1', data: [] }],
    ['resizePty', () => b.resizePty('pane-1', 120, 40), 'resize_pty', { paneId: 'pane-1', cols: 120, rows: 40 }],
    ['closePty', () => b.closePty('pane-1'), 'close_pty', { paneId: 'pane-1' }],
    ['stashHandoff', () => b.stashHandoff('pane-2', '\x1b[1mscreen'), 'stash_handoff', { paneId: 'pane-2', data: '\x1b[1mscreen' }],
    ['takeHandoff', () => b.takeHandoff('pane-2'), 'take_handoff', { paneId: 'pane-2' }],
    ['readDir', () => b.readDir('/home/me'), 'read_dir', { path: '/home/me' }],
    ['readDir without a path', () => b.readDir(), 'read_dir', { path: null }],
    ['fsWatch', () => b.fsWatch(none), 'fs_watch', { onChange: channel }],
    ['fsWatchDirs', () => b.fsWatchDirs(['/a', 'b c']), 'fs_watch_dirs', { dirs: ['/a', 'b c'] }],
    ['fsUnwatch', () => b.fsUnwatch(), 'fs_unwatch', {}],
    ['readTextFile', () => b.readTextFile('/a.txt'), 'read_text_file', { path: '/a.txt' }],
    ['fileStamp', () => b.fileStamp('/a.txt'), 'file_stamp', { path: '/a.txt' }],
    ['writeTextFile', () => b.writeTextFile('/a.txt', 'x', stamp), 'write_text_file', { path: '/a.txt', content: 'x', expected: stamp }],
    ['writeTextFile unchecked', () => b.writeTextFile('/a.txt', '', null), 'write_text_file', { path: '/a.txt', content: '', expected: null }],
    ['writeTextFile of a long text', () => b.writeTextFile('/a.txt', 'é'.repeat(9000), stamp), 'write_text_file', { path: '/a.txt', content: 'é'.repeat(9000), expected: stamp }],
    ['pickFile', () => b.pickFile(), 'pick_file', {}],
    [
      'publishPanes',
      () =>
        b.publishPanes({
          windowLabel: 'main',
          focusedAt: 1.5,
          focusedPaneId: null,
          panes: [{ id: 'pane-1', title: null, cwd: '/tmp', cols: 80, rows: 24, preview: '$', backgrounded: false }],
        }),
      'publish_panes',
      {
        snapshot: {
          windowLabel: 'main',
          focusedAt: 1.5,
          focusedPaneId: null,
          panes: [{ id: 'pane-1', title: null, cwd: '/tmp', cols: 80, rows: 24, preview: '$', backgrounded: false }],
        },
      },
    ],
    ['provideSnapshot', () => b.provideSnapshot(9007199254740991, 'pane-1', 'text', 80, 24), 'provide_snapshot', { requestId: 9007199254740991, paneId: 'pane-1', serialized: 'text', cols: 80, rows: 24 }],
    ['remoteStatus', () => b.remoteStatus(), 'remote_status', {}],
    ['remoteEnable', () => b.remoteEnable({ bind: 'loopback', port: 0, allowResize: false }), 'remote_enable', { config: { bind: 'loopback', port: 0, allowResize: false } }],
    ['remoteDisable', () => b.remoteDisable(), 'remote_disable', {}],
    ['remotePairingStart', () => b.remotePairingStart(), 'remote_pairing_start', {}],
    ['remotePairingCancel', () => b.remotePairingCancel(), 'remote_pairing_cancel', {}],
    ['remotePairingRespond', () => b.remotePairingRespond(42, true), 'remote_pairing_respond', { requestId: 42, approve: true }],
    ['remoteRevokeDevice', () => b.remoteRevokeDevice('dev-1'), 'remote_revoke_device', { deviceId: 'dev-1' }],
    ['remoteDisconnectSession', () => b.remoteDisconnectSession(7), 'remote_disconnect_session', { sessionId: 7 }],
  ];

  test.each(cases)('%s', async (_name, call, cmd, args) => {
    await call();
    expect(host.posted).toHaveLength(1);
    expect(host.posted[0].cmd).toBe(cmd);
    expect(host.posted[0].args).toStrictEqual(args);
  });

  test('every native command of the page is covered', () => {
    const commands = new Set(cases.map((c) => c[2]));
    expect(commands.size).toBe(25);
  });

  test('results come back unchanged, commands without a result give nothing', async () => {
    host.answer = (cmd) => (cmd === 'spawn_pty' ? 'pane-7' : cmd === 'remote_status' ? status : cmd === 'write_pty' ? 'ignored' : null);
    await expect(b.spawnPty({}, () => undefined)).resolves.toBe('pane-7');
    await expect(b.remoteStatus()).resolves.toStrictEqual(status);
    await expect(b.writePty('pane-7', [1])).resolves.toBeUndefined();
    await expect(b.takeHandoff('pane-7')).resolves.toBeNull();
    await expect(b.writeTextFile('/a', 'x', stamp)).resolves.toBeNull();
  });

  test('a rejection string passes through unchanged', async () => {
    host.answer = (cmd) => ({ reject: `pane not found: pane-9 (${cmd})` });
    await expect(b.writePty('pane-9', [])).rejects.toBe('pane not found: pane-9 (write_pty)');
    await expect(b.spawnPty({}, () => undefined)).rejects.toBe('pane not found: pane-9 (spawn_pty)');
    await expect(b.readDir()).rejects.toBe('pane not found: pane-9 (read_dir)');
    await expect(b.emitReattachPane('pane-9', null)).rejects.toBe('pane not found: pane-9 (plugin:event|emit)');
  });
});

describe("the core's command table", () => {
  // The core selects a command from the rows of src/app/command_table.hpp; the
  // page names its commands only in nativeCommands.ts. A command on one side only
  // is a typo or a half-added command, which would fail only when called.
  const source = (path: string): string => readFileSync(join(__dirname, path), 'utf8');
  const names = (text: string, pattern: RegExp): string[] => [...text.matchAll(pattern)].map((m) => m[1]);
  const table = names(source('../../src/app/command_table.hpp'), /CommandEntry\{"([a-z_]+)"/g);
  const sent = names(source('nativeCommands.ts'), /invoke(?:Unordered)?(?:<[^(]*>)?\(\s*'([a-z_]+)'/g);
  // Rows the page has no use for: the devices also come with the status it reads.
  const notSentByThePage = ['remote_devices'];

  test('reads both lists', () => {
    expect(table.length).toBeGreaterThan(20);
    expect(sent).toContain('write_pty');
  });

  test('every command the page sends is a row of the table, and every row is sent or named as not sent', () => {
    expect(new Set(table).size).toBe(table.length);
    expect([...new Set(sent)].sort()).toStrictEqual(table.filter((n) => !notSentByThePage.includes(n)).sort());
  });
});

describe('writes to a pane', () => {
  // Each write_pty waits for its answer until the test releases it; records
  // what each write carried and by which route it came.
  function gatedWrites(): { sent: string[]; release: (n: number) => Promise<void> } {
    const sent: string[] = [];
    const gates: (() => void)[] = [];
    let route = '';
    const message = window.webkit!.messageHandlers!.qm!;
    const post = message.postMessage.bind(message);
    message.postMessage = (m) => {
      route = 'message';
      return post(m);
    };
    const bulk = globalThis.fetch;
    globalThis.fetch = ((url: string, init: RequestInit) => {
      route = 'bulk';
      return bulk(url, init);
    }) as typeof fetch;
    host.answer = (_cmd, args) => {
      const data = args.data as number[];
      sent.push(`${route} ${data.length > 8 ? `${data.length} B` : String.fromCharCode(...data)}`);
      return new Promise<null>((r) => gates.push(() => r(null)));
    };
    const settle = () => new Promise<void>((r) => setTimeout(r, 0));
    return {
      sent,
      release: async (n) => {
        await settle();
        gates[n]();
        await settle();
      },
    };
  }

  test('a paste goes by the bulk route after what was typed before it, and what is typed during it follows it', async () => {
    const w = gatedWrites();
    const paste = new Uint8Array(64 * 1024).fill(0x61);
    const done = [b.writePty('pane-1', [0x61]), b.writePty('pane-1', paste), b.writePty('pane-1', [0x62]), b.writePty('pane-2', [0x63])];
    await new Promise((r) => setTimeout(r, 0));
    // Another pane's writes wait for nothing.
    expect(w.sent).toEqual(['message a', 'message c']);
    await w.release(0);
    expect(w.sent).toEqual(['message a', 'message c', `bulk ${64 * 1024} B`]);
    await w.release(1);
    await w.release(2);
    await w.release(3);
    expect(w.sent).toEqual(['message a', 'message c', `bulk ${64 * 1024} B`, 'message b']);
    await Promise.all(done);
  });

  test('writes below the bulk size go at once, and a failed paste still lets later writes go', async () => {
    const w = gatedWrites();
    const typed = [b.writePty('pane-1', [0x61]), b.writePty('pane-1', new Uint8Array(64 * 1024 - 1).fill(0x62))];
    await new Promise((r) => setTimeout(r, 0));
    expect(w.sent).toEqual(['message a', `message ${64 * 1024 - 1} B`]);
    await w.release(0);
    await w.release(1);
    await Promise.all(typed);

    host.answer = () => ({ reject: 'io error: the pane is gone' });
    const paste = b.writePty('pane-1', new Uint8Array(64 * 1024));
    const after = b.writePty('pane-1', [0x63]);
    await expect(paste).rejects.toBe('io error: the pane is gone');
    await expect(after).rejects.toBe('io error: the pane is gone');
    expect(host.calls('write_pty')).toHaveLength(4);
  });
});

describe('channels', () => {
  test('output reaches the handler as byte arrays, also before the command answers', async () => {
    const chunks: Uint8Array[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    host.answer = async () => {
      await gate;
      return 'pane-1';
    };
    const spawned = b.spawnPty({}, (bytes) => chunks.push(bytes));
    await Promise.resolve();
    const ch = host.channelOf('onOutput');
    // As the host sends bytes, and as a JSON list of byte values.
    host.send(ch, new Uint8Array([104, 105]));
    host.send(ch, [13, 10]);
    expect(chunks).toEqual([new Uint8Array([104, 105]), new Uint8Array([13, 10])]);
    release();
    await expect(spawned).resolves.toBe('pane-1');
  });

  test('change batches reach the handler unchanged', async () => {
    const batches: string[][] = [];
    await b.fsWatch((dirs) => batches.push(dirs));
    host.send(host.channelOf('onChange'), ['/a', 'C:\\b']);
    expect(batches).toEqual([['/a', 'C:\\b']]);
  });

  test('a new watcher closes the channel of the one it replaces, and unwatching closes its own', async () => {
    const heard: string[] = [];
    await b.fsWatch((dirs) => heard.push(`first ${dirs}`));
    const first = host.channelOf('onChange');
    await b.fsWatch((dirs) => heard.push(`second ${dirs}`));
    const second = host.channelOf('onChange');
    expect(second).not.toBe(first);
    host.send(first, ['/late']);
    host.send(second, ['/a']);
    await b.fsUnwatch();
    host.send(second, ['/after']);
    expect(heard).toEqual(['second /a']);
  });
});

describe('events', () => {
  // Registers the listener and gives the function that delivers a payload to it.
  async function listenTo(register: () => Promise<unknown>): Promise<{ event: string; send: (payload: unknown) => void }> {
    host.answer = () => 5;
    await register();
    const [{ event }] = host.calls('plugin:event|listen') as { event: string }[];
    const ch = host.channelOf('handler');
    return { event, send: (payload) => host.send(ch, { event, id: 5, payload }) };
  }

  test('each listener hears its event and hands on the payload', async () => {
    const action = { windowLabel: 'qm-win-other', action: 'close_pane', paneId: 'pane-1', cwd: null };
    const cases: [(h: (...v: unknown[]) => void) => Promise<unknown>, string, unknown, unknown[]][] = [
      [(h) => b.onPtyExit(h), 'pty-exit', 'pane-4', ['pane-4']],
      [(h) => b.onRemoteAction(h), 'remote-action', action, [action]],
      [(h) => b.onRemoteSnapshotRequest(h), 'remote-snapshot-request', { windowLabel: 'main', requestId: 3, paneId: 'pane-1' }, [{ windowLabel: 'main', requestId: 3, paneId: 'pane-1' }]],
      [(h) => b.onRemotePairingRequest(h), 'remote-pairing-request', { requestId: 8, deviceName: 'p', platform: 'ios', address: '10.0.0.2' }, [{ requestId: 8, deviceName: 'p', platform: 'ios', address: '10.0.0.2' }]],
      [(h) => b.onRemoteStatusChanged(h), 'remote-status-changed', status, [status]],
      [(h) => b.onReattachPane(h), 'reattach-pane', { paneId: 'pane-2', owner: 'main' }, ['pane-2', 'main']],
    ];
    for (const [register, event, payload, expected] of cases) {
      host.posted = [];
      const heard: unknown[][] = [];
      const l = await listenTo(() => register((...v) => heard.push(v)));
      expect(l.event).toBe(event);
      l.send(payload);
      expect(heard).toEqual([expected]);
    }
  });

  test('onReattachPane without an owner hands on null', async () => {
    const heard: unknown[][] = [];
    const l = await listenTo(() => b.onReattachPane((...v) => heard.push(v)));
    l.send({ paneId: 'pane-2' });
    l.send({ paneId: 'pane-3', owner: null });
    expect(heard).toEqual([
      ['pane-2', null],
      ['pane-3', null],
    ]);
  });

  test('a listener resolves with its removal, which stops delivery', async () => {
    const heard: unknown[] = [];
    host.answer = () => 5;
    const unlisten = await b.onPtyExit((id) => heard.push(id));
    const ch = host.channelOf('handler');
    unlisten();
    host.send(ch, { event: 'pty-exit', id: 5, payload: 'pane-1' });
    expect(heard).toEqual([]);
    expect(host.posted.at(-1)).toStrictEqual({ cmd: 'plugin:event|unlisten', args: { event: 'pty-exit', eventId: 5 } });
  });

  test('emitReattachPane sends the request to every window', async () => {
    await b.emitReattachPane('pane-2', 'main');
    await b.emitReattachPane('pane-3', null);
    expect(host.posted).toStrictEqual([
      { cmd: 'plugin:event|emit', args: { event: 'reattach-pane', payload: { paneId: 'pane-2', owner: 'main' } } },
      { cmd: 'plugin:event|emit', args: { event: 'reattach-pane', payload: { paneId: 'pane-3', owner: null } } },
    ]);
  });
});
