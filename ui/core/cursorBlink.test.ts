// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { CursorBlinkTimeout, type BlinkingTerminal } from './cursorBlink';

// The widget's parts the timeout uses: its options, its data event and its
// helper textarea.
function fakeTerm(): BlinkingTerminal & { type(): void; textarea: HTMLTextAreaElement } {
  const listeners: ((data: string) => void)[] = [];
  const textarea = document.createElement('textarea');
  document.body.append(textarea);
  return {
    options: { cursorBlink: true },
    textarea,
    onData: (listener: (data: string) => void) => {
      listeners.push(listener);
      return { dispose: () => listeners.splice(listeners.indexOf(listener), 1) };
    },
    type: () => listeners.forEach((l) => l('a')),
  } as unknown as BlinkingTerminal & { type(): void; textarea: HTMLTextAreaElement };
}

describe('the cursor blink timeout', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const TIMEOUT = 10_000;

  test('the cursor stops blinking once the timeout passed without keys, and blinks again at the next key or focus', () => {
    const term = fakeTerm();
    const blink = new CursorBlinkTimeout(TIMEOUT, () => Date.now());
    blink.activate(term);
    vi.advanceTimersByTime(TIMEOUT - 1);
    expect(term.options.cursorBlink).toBe(true);
    vi.advanceTimersByTime(1);
    expect(term.options.cursorBlink).toBe(false);

    term.type();
    expect(term.options.cursorBlink).toBe(true);
    vi.advanceTimersByTime(TIMEOUT);
    expect(term.options.cursorBlink).toBe(false);

    term.textarea.dispatchEvent(new FocusEvent('focus'));
    expect(term.options.cursorBlink).toBe(true);
  });

  test('each key gives the whole timeout again, with one timer for a burst of keys', () => {
    const term = fakeTerm();
    const blink = new CursorBlinkTimeout(TIMEOUT, () => Date.now());
    blink.activate(term);
    for (let i = 0; i < 5; i++) {
      vi.advanceTimersByTime(TIMEOUT / 2);
      term.type();
    }
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(TIMEOUT - 1);
    expect(term.options.cursorBlink).toBe(true);
    vi.advanceTimersByTime(1);
    expect(term.options.cursorBlink).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  test('once disposed with its widget it neither keeps a timer nor listens', () => {
    const term = fakeTerm();
    const blink = new CursorBlinkTimeout(TIMEOUT, () => Date.now());
    blink.activate(term);
    blink.dispose();
    expect(vi.getTimerCount()).toBe(0);
    term.options.cursorBlink = false;
    term.type();
    term.textarea.dispatchEvent(new FocusEvent('focus'));
    expect(term.options.cursorBlink).toBe(false);
  });
});
