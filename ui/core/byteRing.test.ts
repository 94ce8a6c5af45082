import { expect, test } from 'vitest';

import { ByteRing } from './byteRing';

const bytes = (n: number, v: number) => new Uint8Array(n).fill(v);

test('copies stay intact until given back, oldest first, and the ring reuses their room', () => {
  const ring = new ByteRing(10);
  const a = ring.take(bytes(4, 1))!;
  const b = ring.take(bytes(4, 2))!;
  expect(ring.take(bytes(3, 3))).toBeNull(); // 2 left at the end, nothing at the start
  ring.release(); // a
  const c = ring.take(bytes(3, 3))!; // wraps to the start
  expect(c.byteOffset).toBe(0);
  expect(ring.take(bytes(2, 4))).toBeNull(); // only a's last byte lies between c and b
  const d = ring.take(bytes(1, 4))!;
  expect(ring.take(bytes(1, 5))).toBeNull(); // full: head meets the oldest copy
  expect([...b, ...c, ...d]).toEqual([2, 2, 2, 2, 3, 3, 3, 4]);
  ring.release(); // b
  ring.release(); // c
  ring.release(); // d
  expect(ring.take(bytes(10, 6))).toEqual(bytes(10, 6)); // empty again: all of it
  expect(ring.take(bytes(1, 7))).toBeNull();
  expect(a).toHaveLength(4);
});

test('a chunk larger than the ring is refused; empty chunks cost nothing', () => {
  const ring = new ByteRing(8);
  expect(ring.take(bytes(9, 1))).toBeNull();
  expect(ring.take(new Uint8Array(0))).toBeNull();
  expect(ring.take(bytes(8, 1))).toEqual(bytes(8, 1));
});
