// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from 'vitest';

import { Channel, deliver, FrameReader, invoke, invokeUnordered, listen, resyncChannels } from './client';

interface Message {
  cmd: string;
  args: string;
  bytes?: string[];
}
let posted: Message[] = [];
let answer: (m: Message) => unknown;

beforeEach(() => {
  posted = [];
  answer = () => ({ ok: true, value: null });
  window.webkit = {
    messageHandlers: {
      qm: {
        postMessage: async (m) => {
          posted.push(m);
          return answer(m);
        },
      },
    },
  };
});

test('invoke sends the name and the arguments as JSON text, channels as references', async () => {
  const ch = new Channel();
  answer = () => ({ ok: true, value: 'pane-1' });
  await expect(invoke('spawn_pty', { onOutput: ch, opts: {} })).resolves.toBe('pane-1');
  expect(posted).toEqual([{ cmd: 'spawn_pty', args: `{"onOutput":{"__qmChannel":${ch.id}},"opts":{}}` }]);
});

test('a rejection reaches the caller as the plain value', async () => {
  answer = () => ({ ok: false, error: 'pane not found: pane-9' });
  await expect(invoke('write_pty', {})).rejects.toBe('pane not found: pane-9');
  answer = () => ({ ok: false, error: '' });
  await expect(invoke('x')).rejects.toBe('');
});

test('channel messages run in index order, bytes arrive as byte arrays', () => {
  const got: unknown[] = [];
  const ch = new Channel((m) => got.push(m));
  deliver([
    { c: ch.id, i: 1, j: 'second' },
    { c: ch.id, i: 2, b: new Uint8Array([0, 255, 128]) },
  ]);
  expect(got).toEqual([]);
  deliver([{ c: ch.id, i: 0, j: { first: true } }]);
  expect(got).toEqual([{ first: true }, 'second', new Uint8Array([0, 255, 128])]);
  ch.close();
  deliver([{ c: ch.id, i: 3, j: 'late' }]);
  expect(got).toHaveLength(3);
});

test('after the stream is opened again, a channel goes on from the next message there is: what waited goes first, the gap is skipped', () => {
  const got: unknown[] = [];
  const ch = new Channel<unknown>((m) => got.push(m));
  deliver([
    { c: ch.id, i: 0, j: 'a' },
    { c: ch.id, i: 2, j: 'c' },
  ]);
  expect(got).toEqual(['a']);
  resyncChannels();
  deliver([
    { c: ch.id, i: 5, j: 'f' },
    { c: ch.id, i: 7, j: 'h' },
    { c: ch.id, i: 6, j: 'g' },
  ]);
  expect(got).toEqual(['a', 'c', 'f', 'g', 'h']);
});

test('byte messages are acknowledged once their handler has finished with them', async () => {
  await new Promise((r) => setTimeout(r, 5)); // acknowledgements left by earlier tests
  const acks: [number, number, number][] = [];
  window.webkit!.messageHandlers!.qmAck = { postMessage: (a) => acks.push(a) };
  let finish!: () => void;
  const drawn = new Promise<void>((r) => (finish = r));
  const slow = new Channel(() => drawn);
  const quick = new Channel(() => undefined);
  deliver([
    { c: slow.id, i: 0, b: new Uint8Array(3) },
    { c: quick.id, i: 0, b: new Uint8Array(6) },
    { c: quick.id, i: 1, j: 'json counts at once', n: 3 },
    { c: 999999, i: 0, b: new Uint8Array(1) },
  ]);
  await new Promise((r) => setTimeout(r, 5));
  // [bytes, of them given back undrawn]: the byte for no channel is.
  expect(acks.map(([bytes, , undrawn]) => [bytes, undrawn])).toEqual([[10, 1]]);
  finish();
  await new Promise((r) => setTimeout(r, 5));
  expect(acks.map(([bytes, , undrawn]) => [bytes, undrawn])).toEqual([
    [10, 1],
    [3, 0],
  ]);
});

test('an acknowledgement carries the time the page spent on the bytes, once however many it held at a time', async () => {
  await new Promise((r) => setTimeout(r, 5));
  const acks: [number, number, number][] = [];
  window.webkit!.messageHandlers!.qmAck = { postMessage: (a) => acks.push(a) };
  // A terminal drawing its writes one after the other, each in 20 ms.
  let queue = Promise.resolve();
  const drawing = new Channel(() => (queue = queue.then(() => new Promise((r) => setTimeout(r, 20)))));
  const t0 = performance.now();
  deliver([
    { c: drawing.id, i: 0, b: new Uint8Array(4) },
    { c: drawing.id, i: 1, b: new Uint8Array(4) },
  ]);
  await queue;
  await new Promise((r) => setTimeout(r, 5));
  const elapsed = performance.now() - t0;
  expect(acks.reduce((n, [bytes]) => n + bytes, 0)).toBe(8);
  const ms = acks.reduce((n, [, t]) => n + t, 0);
  expect(ms).toBeGreaterThanOrEqual(35);
  expect(ms).toBeLessThanOrEqual(elapsed);
});

test('listen registers a channel and its unlisten stops delivery', async () => {
  answer = (m) => ({ ok: true, value: m.cmd === 'plugin:event|listen' ? 7 : null });
  const heard: unknown[] = [];
  const unlisten = await listen('pty-exit', (e) => heard.push(e.payload));
  const ref = JSON.parse(posted[0].args).handler.__qmChannel as number;
  deliver([{ c: ref, i: 0, j: { event: 'pty-exit', id: 7, payload: 'pane-1' } }]);
  expect(heard).toEqual(['pane-1']);
  unlisten();
  deliver([{ c: ref, i: 1, j: { event: 'pty-exit', id: 7, payload: 'pane-2' } }]);
  expect(heard).toEqual(['pane-1']);
  expect(posted.at(-1)).toEqual({ cmd: 'plugin:event|unlisten', args: '{"event":"pty-exit","eventId":7}' });
});

test('byte arrays travel beside the JSON text in base64, strings stay in it', async () => {
  const long = 'x'.repeat(10000);
  await invoke('write_pty', { paneId: 'pane-1', data: new Uint8Array([0, 255, 104]), text: long });
  await invoke('write_pty', { paneId: 'pane-1', data: new Uint8Array(8).subarray(2, 2) });
  expect(posted).toEqual([
    { cmd: 'write_pty', args: `{"paneId":"pane-1","data":{"__qmBytes":0},"text":"${long}"}`, bytes: ['AP9o'] },
    { cmd: 'write_pty', args: '{"paneId":"pane-1","data":{"__qmBytes":0}}', bytes: [''] },
  ]);
});

test("an answer's long strings are put back where their placeholders stand", async () => {
  const utf8 = Buffer.from('\uFEFFcafé\n', 'utf8').toString('base64');
  answer = () => ({
    ok: true,
    value: { path: '/a', content: { __qmText: 1 }, stamp: { size: 3 }, other: { __qmText: 0 } },
    texts: ['ascii', { utf8 }],
  });
  await expect(invoke('read_text_file', { path: '/a' })).resolves.toEqual({
    path: '/a',
    content: '\uFEFFcafé\n',
    stamp: { size: 3 },
    other: 'ascii',
  });
});

describe('requests with bulk text', () => {
  let fetched: { url: string; body: Uint8Array }[];
  let reply: () => Promise<Response>;
  beforeEach(() => {
    fetched = [];
    reply = async () => new Response('{"ok":true,"value":{"size":1}}');
    globalThis.fetch = (async (url: string, init: RequestInit) => {
      fetched.push({ url, body: init.body as Uint8Array });
      return reply();
    }) as typeof fetch;
  });

  test('go as a POST whose body holds the lengths, the arguments and the UTF-8 parts', async () => {
    const content = 'é'.repeat(5000);
    await expect(invokeUnordered('write_text_file', { path: '/a', content, expected: null })).resolves.toEqual({ size: 1 });
    expect(posted).toEqual([]);
    expect(fetched).toHaveLength(1);
    expect(fetched[0].url).toBe('quillmere://localhost/__qm/invoke/write_text_file');
    const body = Buffer.from(fetched[0].body);
    const head = '[10000]\n{"path":"/a","content":{"__qmText":0},"expected":null}\n';
    expect(body.subarray(0, head.length).toString()).toBe(head);
    expect(body.subarray(head.length).toString('utf8')).toBe(content);
  });

  test('short or malformed strings go as an ordinary request', async () => {
    await invokeUnordered('write_text_file', { path: '/a', content: 'short', expected: null });
    const lone = 'a'.repeat(5000) + '\uD800';
    await invokeUnordered('write_text_file', { path: '/a', content: lone, expected: null });
    expect(fetched).toEqual([]);
    expect(posted.map((p) => JSON.parse(p.args).content)).toEqual(['short', lone]);
  });

  test('a refusal is the plain value; a failed post is the host being away', async () => {
    const content = 'x'.repeat(5000);
    reply = async () => new Response('{"ok":false,"error":"io error: permission denied"}');
    await expect(invokeUnordered('write_text_file', { path: '/a', content, expected: null })).rejects.toBe(
      'io error: permission denied',
    );
    reply = async () => {
      throw new TypeError('Load failed');
    };
    await expect(invokeUnordered('write_text_file', { path: '/a', content, expected: null })).rejects.toBe(
      'the host is not available',
    );
  });
});

// The core's frame of one message (see ViewPipe::append_frame).
function frame(c: number, i: number, kind: 'b' | 'j', body: Uint8Array): Uint8Array {
  const out = new Uint8Array(24 + body.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, body.length, true);
  view.setUint32(4, kind.charCodeAt(0), true);
  view.setUint32(8, c % 2 ** 32, true);
  view.setUint32(12, Math.floor(c / 2 ** 32), true);
  view.setUint32(16, i % 2 ** 32, true);
  view.setUint32(20, Math.floor(i / 2 ** 32), true);
  out.set(body, 24);
  return out;
}

test('frames come out whole and in order however the stream cuts them', () => {
  const bodies = [new Uint8Array([1, 2, 3]), new Uint8Array(0), new TextEncoder().encode('{"a":1}'), new Uint8Array(5000).fill(7)];
  const parts = [frame(3, 0, 'b', bodies[0]), frame(2 ** 33 + 5, 1, 'b', bodies[1]), frame(3, 2 ** 40, 'j', bodies[2]), frame(3, 3, 'b', bodies[3])];
  const stream = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  parts.reduce((at, p) => (stream.set(p, at), at + p.length), 0);
  // Whole, byte by byte, cut inside headers and bodies, and in one chunk per frame.
  const cuts = [[stream.length], Array(stream.length).fill(1), [5, 30, 1, 40, 3000, 10_000], parts.map((p) => p.length)];
  for (const sizes of cuts) {
    const got: [number, number, number, number[]][] = [];
    const reader = new FrameReader((c, i, kind, body) => got.push([c, i, kind, [...body]]));
    let at = 0;
    for (const size of sizes) {
      reader.push(stream.subarray(at, at + size));
      at += size;
    }
    expect(got).toEqual([
      [3, 0, 0x62, [1, 2, 3]],
      [2 ** 33 + 5, 1, 0x62, []],
      [3, 2 ** 40, 0x6a, [...bodies[2]]],
      [3, 3, 0x62, [...bodies[3]]],
    ]);
  }
});
