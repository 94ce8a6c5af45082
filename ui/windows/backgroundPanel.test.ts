// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from 'vitest';

import { BackgroundPanel, elapsedText } from './backgroundPanel';
import type { BackgroundEntry } from './pieces';

test.each([
  [0, '0s'],
  [-5, '0s'],
  [999, '0s'],
  [59_999, '59s'],
  [60_000, '1m'],
  [3_599_999, '59m'],
  [3_600_000, '1h0m'],
  [7_500_000, '2h5m'],
  [90_000_000, '25h0m'],
  [Number.NaN, '0s'],
])('elapsedText(%d) is %s', (ms, text) => {
  expect(elapsedText(ms)).toBe(text);
});

// The panel over a plain list of entries that the deps change as a window would.
let entries: BackgroundEntry[];
let calls: string[];
let panel: BackgroundPanel;
const NOW = 1_000_000;

function entry(id: string, ageMs = 0): BackgroundEntry {
  return { id, title: `t-${id}`, preview: `p-${id}`, since: NOW - ageMs };
}

beforeEach(() => {
  document.body.innerHTML = '';
  calls = [];
  entries = [];
  panel = new BackgroundPanel(
    {
      list: () => entries,
      restore: (id) => calls.push(`restore ${id}`),
      kill: (id) => {
        calls.push(`kill ${id}`);
        entries = entries.filter((e) => e.id !== id);
      },
      onClose: () => calls.push('closed'),
    },
    () => NOW,
  );
  document.body.append(panel.indicator);
});

const key = (k: string): boolean => panel.handleKey(new KeyboardEvent('keydown', { key: k }));
const rows = (): Element[] => [...document.querySelectorAll('.bg-list > *')];
const selectedIndex = (): number => rows().findIndex((r) => r.classList.contains('selected'));
const rowTexts = (): string[][] => rows().map((r) => [...r.children].map((c) => c.textContent ?? ''));

describe('indicator', () => {
  test('hidden with nothing backgrounded; "▪ N backgrounded" otherwise; a click opens the list', () => {
    expect(panel.indicator.tagName).toBe('BUTTON');
    expect(panel.indicator.className).toBe('bg-indicator');
    expect(panel.indicator.title).toBe('Backgrounded panes');
    expect(panel.indicator.style.display).toBe('none');
    entries = [entry('a'), entry('b'), entry('c')];
    panel.update();
    expect([panel.indicator.style.display, panel.indicator.textContent]).toEqual(['block', '▪ 3 backgrounded']);
    panel.indicator.click();
    expect(panel.isOpen).toBe(true);
    entries = [];
    panel.update();
    expect(panel.indicator.style.display).toBe('none');
  });
});

describe('the list', () => {
  test('is built on the body with its title, rows of index, title, preview and age, and the help line', () => {
    entries = [entry('a', 3_000), entry('b', 61_000)];
    panel.open();
    const overlay = document.body.lastElementChild!;
    expect(overlay.className).toBe('qm-overlay bg-overlay');
    const box = overlay.firstElementChild!;
    expect(box.className).toBe('bg-window');
    expect([...box.children].map((c) => [c.className, c.className === 'bg-list' ? '' : c.textContent])).toEqual([
      ['bg-titlebar', 'Backgrounded panes'],
      ['bg-list', ''],
      ['bg-help', 'j/k select · ⏎ restore · 1-9 restore · x kill · esc close'],
    ]);
    expect(rows().map((r) => r.className)).toEqual(['bg-row selected', 'bg-row']);
    expect(rows()[0].querySelectorAll('span')[2].className).toBe('bg-preview');
    expect(rowTexts()).toEqual([
      ['1', 't-a', 'p-a', '3s'],
      ['2', 't-b', 'p-b', '1m'],
    ]);
  });

  test('titles and previews are text, never markup', () => {
    entries = [{ ...entry('a'), title: '<b>x</b>', preview: '<img src=x onerror=alert(1)>' }];
    panel.open();
    expect(document.querySelector('.bg-list img, .bg-list b')).toBeNull();
    expect(rowTexts()[0].slice(1, 3)).toEqual(['<b>x</b>', '<img src=x onerror=alert(1)>']);
  });

  test('j/k and the arrows move the selection, held at both ends', () => {
    entries = [entry('a'), entry('b'), entry('c')];
    panel.open();
    key('k');
    expect(selectedIndex()).toBe(0);
    key('j');
    key('ArrowDown');
    key('j');
    expect(selectedIndex()).toBe(2);
    key('ArrowUp');
    expect(selectedIndex()).toBe(1);
  });

  test('Enter and space close the list, then restore the selected entry', () => {
    entries = [entry('a'), entry('b')];
    panel.open();
    key('j');
    expect(key('Enter')).toBe(true);
    expect(calls).toEqual(['closed', 'restore b']);
    expect(panel.isOpen).toBe(false);
    expect(document.querySelector('.qm-overlay')).toBeNull();
    panel.open();
    key(' ');
    expect(calls.slice(2)).toEqual(['closed', 'restore a']);
  });

  test('a digit restores that row; beyond the count, 0 and other letters nothing', () => {
    entries = [entry('a'), entry('b')];
    panel.open();
    for (const k of ['3', '9', '0', 'a', 'Tab', 'l']) expect(key(k)).toBe(true);
    expect(calls).toEqual([]);
    expect(panel.isOpen).toBe(true);
    key('2');
    expect(calls).toEqual(['closed', 'restore b']);
  });

  test('x ends the selected entry: of several the list stays with the selection clamped; the only one closes it', () => {
    entries = [entry('a'), entry('b')];
    panel.open();
    key('j');
    key('x');
    expect(calls).toEqual(['kill b']);
    expect(panel.isOpen).toBe(true);
    expect(rowTexts().map((r) => r[1])).toEqual(['t-a']);
    expect(selectedIndex()).toBe(0);
    expect(panel.indicator.textContent).toBe('▪ 1 backgrounded');
    key('x');
    expect(calls).toEqual(['kill b', 'kill a', 'closed']);
    expect(panel.isOpen).toBe(false);
    expect(panel.indicator.style.display).toBe('none');
  });

  test('empty: "nothing is backgrounded"; Enter and x do nothing; Escape and q close', () => {
    panel.open();
    expect(rows().map((r) => [r.tagName, r.className, r.textContent])).toEqual([['SPAN', 'bg-empty', 'nothing is backgrounded']]);
    key('Enter');
    key('x');
    key('j');
    expect(calls).toEqual([]);
    expect(panel.isOpen).toBe(true);
    key('Escape');
    expect(calls).toEqual(['closed']);
    panel.open();
    key('q');
    expect(calls).toEqual(['closed', 'closed']);
    // Closed, it takes no key and closing again does nothing.
    expect(key('Escape')).toBe(false);
    panel.close();
    expect(calls).toEqual(['closed', 'closed']);
  });

  test('an entry that goes while the list is open is redrawn away, the list staying open', () => {
    entries = [entry('a')];
    panel.open();
    entries = [];
    panel.update();
    expect(panel.isOpen).toBe(true);
    expect(rows().map((r) => r.textContent)).toEqual(['nothing is backgrounded']);
  });

  test('a click on a row restores it; a click on the backdrop closes; one inside the box does not', () => {
    entries = [entry('a'), entry('b')];
    panel.open();
    (document.querySelector('.bg-titlebar') as HTMLElement).click();
    expect(panel.isOpen).toBe(true);
    (rows()[1] as HTMLElement).click();
    expect(calls).toEqual(['closed', 'restore b']);
    panel.open();
    (document.querySelector('.qm-overlay') as HTMLElement).click();
    expect(calls).toEqual(['closed', 'restore b', 'closed']);
  });

  test('opening when open does nothing; opening again starts at the first row', () => {
    entries = [entry('a'), entry('b')];
    panel.open();
    key('j');
    panel.open();
    expect(document.querySelectorAll('.qm-overlay')).toHaveLength(1);
    expect(selectedIndex()).toBe(1);
    key('Escape');
    panel.open();
    expect(selectedIndex()).toBe(0);
  });
});
