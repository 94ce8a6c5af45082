import { describe, expect, test } from 'vitest';

import { FEED_BYTES, WidgetFeed } from './widgetFeed';

// A widget that takes in what it is given only when told, and tasks that run
// only when told, so that what happens inside the widget's slice and what
// waits for a later task can be told apart.
function rig() {
  const inWidget: { bytes: Uint8Array; done: () => void }[] = [];
  const tasks: (() => void)[] = [];
  const written: number[] = [];
  const doneOrder: number[] = [];
  const feed = new WidgetFeed(
    (bytes, done) => {
      written.push(bytes[0]);
      inWidget.push({ bytes, done });
    },
    (run) => tasks.push(run),
  );
  // The widget takes in everything it holds, as one slice.
  const slice = (): void => {
    while (inWidget.length > 0) inWidget.shift()!.done();
  };
  const runTasks = (): void => {
    while (tasks.length > 0) tasks.shift()!();
  };
  const held = (): number => inWidget.reduce((n, w) => n + w.bytes.length, 0);
  const chunk = (tag: number, size = FEED_BYTES / 2): Uint8Array => new Uint8Array(size).fill(tag);
  const push = (tag: number, size?: number): void => feed.push(chunk(tag, size), () => doneOrder.push(tag));
  return { feed, slice, runTasks, held, push, written, doneOrder, tasks };
}

describe("a pane's output on its way into the widget", () => {
  test('holds at most its share inside the widget, lets the rest in at a later task, and keeps the order', () => {
    const { slice, runTasks, held, push, written, doneOrder, tasks } = rig();
    for (let tag = 1; tag <= 7; tag++) push(tag);
    expect(written).toEqual([1, 2]);
    expect(held()).toBe(FEED_BYTES);
    // The widget's slice ends with what it held: nothing more goes in meanwhile.
    slice();
    expect(written).toEqual([1, 2]);
    expect(tasks.length).toBe(1);
    runTasks();
    expect(written).toEqual([1, 2, 3, 4]);
    for (let i = 0; i < 3; i++) {
      slice();
      runTasks();
    }
    expect(written).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(doneOrder).toEqual([1, 2, 3, 4, 5, 6, 7]);
    // Quiet again: the next piece goes straight in.
    push(8, 10);
    expect(written.at(-1)).toBe(8);
  });

  test('a piece larger than its share goes in alone, and a small one after it waits its turn', () => {
    const { slice, runTasks, push, written } = rig();
    push(1, 3 * FEED_BYTES);
    push(2, 10);
    expect(written).toEqual([1]);
    slice();
    runTasks();
    expect(written).toEqual([1, 2]);
  });

  test('drops what waits once disposed, and lets nothing more in', () => {
    const { feed, slice, runTasks, push, written, doneOrder } = rig();
    for (let tag = 1; tag <= 4; tag++) push(tag);
    feed.dispose();
    slice();
    runTasks();
    push(5);
    expect(written).toEqual([1, 2]);
    expect(doneOrder).toEqual([1, 2]);
  });
});
