import { describe, expect, test } from 'vitest';

import { FLOOD_BYTES, FLOOD_WINDOW_MS, FloodPace, PACED_FRAME_MS, type PaceTimers } from './floodPace';

// A clock that moves only when told to, running timers as it passes them.
class FakeTimers implements PaceTimers {
  time = 1000;
  private timers = new Map<number, { at: number; run: () => void }>();
  private nextId = 1;
  now = (): number => this.time;
  setTimeout = (run: () => void, ms: number): unknown => {
    const id = this.nextId++;
    this.timers.set(id, { at: this.time + ms, run });
    return id;
  };
  clearTimeout = (handle: unknown): void => void this.timers.delete(handle as number);
  advance(ms: number): void {
    const end = this.time + ms;
    for (;;) {
      const due = [...this.timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.timers.delete(due[0]);
      this.time = Math.max(this.time, due[1].at);
      due[1].run();
    }
    this.time = end;
  }
}

function rig() {
  const timers = new FakeTimers();
  const drawn: { at: number; start: number; end: number }[] = [];
  const pace = new FloodPace((start, end) => drawn.push({ at: timers.time, start, end }), timers);
  // Output at a steady rate of `bytesPerFrame` every 16 ms for `ms`, with a
  // redraw request of the whole grid after each piece, as the widget makes.
  const flood = (ms: number, bytesPerFrame = FLOOD_BYTES / 8): void => {
    for (let t = 0; t < ms; t += 16) {
      pace.output(bytesPerFrame);
      pace.request(0, 23, 24);
      timers.advance(16);
    }
  };
  return { timers, drawn, pace, flood };
}

describe('a pane under a flood of output', () => {
  test('is drawn every frame while its output stays below the flood rate, also after a burst', () => {
    const { timers, drawn, pace } = rig();
    // A few full screens at once, as a long listing prints them, then quiet.
    pace.output(FLOOD_BYTES / 2);
    for (let i = 0; i < 5; i++) {
      pace.request(i, i, 24);
      timers.advance(16);
    }
    expect(pace.paced).toBe(false);
    expect(drawn.map((d) => d.start)).toEqual([0, 1, 2, 3, 4]);
  });

  test('is drawn once per paced frame, with every row asked for meanwhile, and its last output is drawn', () => {
    const { timers, drawn, pace, flood } = rig();
    flood(FLOOD_WINDOW_MS);
    expect(pace.paced).toBe(true);
    drawn.length = 0;
    flood(4 * PACED_FRAME_MS);
    expect(drawn.length).toBeGreaterThanOrEqual(3);
    expect(drawn.length).toBeLessThanOrEqual(5);
    for (let i = 1; i < drawn.length; i++) expect(drawn[i].at - drawn[i - 1].at).toBeGreaterThanOrEqual(PACED_FRAME_MS);
    // What the flood asked for last is drawn at its turn, though no more comes.
    const flooded = drawn.length;
    timers.advance(PACED_FRAME_MS);
    expect(drawn.length).toBe(flooded + 1);
    // One row changed, then another far from it, under the flood still: both
    // are drawn, in one redraw, at the pace's next turn.
    pace.output(FLOOD_BYTES);
    expect(pace.paced).toBe(true);
    const before = drawn.length;
    pace.request(3, 3, 24);
    pace.request(17, 17, 24);
    timers.advance(PACED_FRAME_MS);
    expect(drawn.slice(before)).toEqual([{ at: expect.any(Number), start: 3, end: 17 }]);
    timers.advance(10 * PACED_FRAME_MS);
    expect(drawn.length).toBe(before + 1);
  });

  test('is drawn every frame again once the flood ends', () => {
    const { timers, drawn, pace, flood } = rig();
    flood(2 * FLOOD_WINDOW_MS);
    expect(pace.paced).toBe(true);
    timers.advance(2 * FLOOD_WINDOW_MS);
    expect(pace.paced).toBe(false);
    drawn.length = 0;
    // The prompt after the flood, a few small pieces.
    for (let i = 0; i < 3; i++) {
      pace.output(40);
      pace.request(23, 23, 24);
      expect(drawn.length).toBe(i + 1);
      timers.advance(16);
    }
  });

  test('after a key typed into a flood, draws what it holds at once, stays paced, and draws the answer to the key at once', () => {
    const { drawn, pace, flood } = rig();
    flood(FLOOD_WINDOW_MS);
    pace.request(5, 6, 24);
    const held = drawn.length;
    // Ctrl+C: what the widget holds is drawn now; the pane stays paced while the
    // output already on its way drains.
    pace.drawNow();
    expect(drawn.length).toBe(held + 1);
    flood(PACED_FRAME_MS / 2);
    expect(pace.paced).toBe(true);
    const drained = drawn.length;
    // The prompt, the key's answer: drawn at once, out of the pace's turn.
    pace.request(23, 23, 24);
    pace.drawNow();
    expect(drawn.length).toBe(drained + 1);
    expect(pace.paced).toBe(true);
  });

  test('is paced from the start of a flood that a key at a quiet prompt started', () => {
    const { drawn, pace, flood } = rig();
    // Enter at the prompt, then the command's output floods at once.
    pace.drawNow();
    expect(pace.paced).toBe(false);
    flood(FLOOD_WINDOW_MS);
    expect(pace.paced).toBe(true);
    drawn.length = 0;
    flood(2 * PACED_FRAME_MS);
    expect(drawn.length).toBeLessThanOrEqual(3);
  });

  test('draws nothing more once disposed', () => {
    const { timers, drawn, pace, flood } = rig();
    flood(FLOOD_WINDOW_MS);
    pace.request(0, 23, 24);
    const count = drawn.length;
    pace.dispose();
    timers.advance(10 * PACED_FRAME_MS);
    expect(drawn.length).toBe(count);
  });
});
