import { describe, expect, test } from 'vitest';

import { decodeText, detectIndent, encodeText, minimalChange } from './editorText';

describe('decode and encode', () => {
  test.each([
    ['BOM and CRLF', '\uFEFFa\r\nb\r\n', 'a\nb\n', '\r\n', true],
    ['two CRLF, two LF: LF wins ties', 'a\r\nb\r\nc\nd\n', 'a\nb\nc\nd\n', '\n', false],
    ['three CRLF, two LF', 'a\r\nb\r\nc\r\nd\ne\n', 'a\nb\nc\nd\ne\n', '\r\n', false],
    ['lone CRs', 'a\rb\rc', 'a\nb\nc', '\n', false],
    ['no line break', 'abc', 'abc', '\n', false],
    ['a BOM later in the text is text', 'a\uFEFF', 'a\uFEFF', '\n', false],
  ])('%s', (_, content, text, eol, bom) => {
    expect(decodeText(content)).toEqual({ text, eol, bom });
  });

  test('a CRLF file with a BOM comes back byte for byte', () => {
    const content = '\uFEFFa\r\nb\r\n';
    const d = decodeText(content);
    expect(encodeText(d.text, d.eol, d.bom)).toBe(content);
  });

  test('a CRLF majority is saved with CRLF on every line', () => {
    const d = decodeText('a\r\nb\r\nc\r\nd\ne\n');
    expect(encodeText(d.text, d.eol, d.bom)).toBe('a\r\nb\r\nc\r\nd\r\ne\r\n');
  });
});

describe('detectIndent', () => {
  const indented = (...widths: number[]): string => widths.map((w) => `${' '.repeat(w)}x`).join('\n');

  test.each([
    ['0, 4, 4, 8, 4 spaces', indented(0, 4, 4, 8, 4), '    '],
    ['tab lines in the majority', '\ta\n\tb\n  c\nd', '\t'],
    ['as many tab lines as space lines', '\ta\n  b', '  '],
    ['no indented line', 'a\nb\n\n   \n', '  '],
    ['empty text', '', '  '],
    // 2 (0->2), 2 (2->0), 3 (0->3), 3 (3->0): equal counts, the step met first wins.
    ['a tie goes to the step met first', indented(0, 2, 0, 3, 0), '  '],
    // A tab line between two space lines leaves the previous indent alone: 0->4, 4->8.
    ['a tab line leaves the previous indent', '    a\n\tb\n        c\nd', '    '],
    ['steps other than 2, 3, 4 and 8 do not count', indented(0, 5, 0, 1), '  '],
  ])('%s', (_, text, unit) => {
    expect(detectIndent(text)).toBe(unit);
  });

  test('lines after the first 2,000 are not looked at', () => {
    const head = Array.from({ length: 2000 }, (_, i) => (i % 2 ? '  x' : 'x')).join('\n');
    const tail = Array.from({ length: 3000 }, (_, i) => (i % 2 ? '    x' : 'x')).join('\n');
    expect(detectIndent(`${head}\n${tail}`)).toBe('  ');
    expect(detectIndent(`${head.split('\n').slice(0, 10).join('\n')}\n${tail}`)).toBe('    ');
  });
});

describe('minimalChange', () => {
  test.each([
    ['abc', 'abXc', { from: 2, to: 2, insert: 'X' }],
    ['aaa', 'aa', { from: 2, to: 3, insert: '' }],
    ['aa', 'aaa', { from: 2, to: 2, insert: 'a' }],
    ['abc', 'xyz', { from: 0, to: 3, insert: 'xyz' }],
    ['', 'new', { from: 0, to: 0, insert: 'new' }],
    // Offsets count UTF-16 units, as editor documents do.
    ['a😀b', 'a😀cb', { from: 3, to: 3, insert: 'c' }],
  ])('%j -> %j', (before, after, change) => {
    expect(minimalChange(before, after)).toEqual(change);
  });

  test('equal texts give no change', () => {
    expect(minimalChange('same', 'same')).toBeNull();
  });
});
