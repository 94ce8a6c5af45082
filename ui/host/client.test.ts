// @vitest-environment jsdom
import { beforeEach, expect, test } from 'vitest';

import { Channel, deliver, FrameReader, invoke, listen } from './client';

let posted: { cmd: string; args: string }[] = [];
let answer: (m: { cmd: string; args: string }) => unknown;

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

test('byte messages are acknowledged once their handler has finished with them', async () => {
  await new Promise((r) => setTimeout(r, 5)); // acknowledgements left by earlier tests
  const acks: [number, number][] = [];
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
  expect(acks.map(([bytes]) => bytes)).toEqual([10]);
  finish();
  await new Promise((r) => setTimeout(r, 5));
  expect(acks.map(([bytes]) => bytes)).toEqual([10, 3]);
});

test('an acknowledgement carries the time the page spent on the bytes, once however many it held at a time', async () => {
  await new Promise((r) => setTimeout(r, 5));
  const acks: [number, number][] = [];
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
