import { describe, expect, test } from 'vitest';

import {
  QrTooLongError,
  balancePenalty,
  drawFunctionPatterns,
  encodeQr,
  gfExp,
  gfMul,
  maskPenalty,
  qrToSvg,
} from './qr';

// Carry-less multiplication reduced by 0x11d, bit by bit: an independent GF(256).
function slowMul(a: number, b: number): number {
  let product = 0;
  for (let i = 0; i < 8; i++) if ((b >> i) & 1) product ^= a << i;
  for (let bit = 15; bit >= 8; bit--) if ((product >> bit) & 1) product ^= 0x11d << (bit - 8);
  return product;
}

describe('GF(256)', () => {
  test('the exponent table runs twice round and products match a bitwise multiply', () => {
    for (let i = 255; i < 512; i++) expect(gfExp[i]).toBe(gfExp[i - 255]);
    const wrong: [number, number][] = [];
    for (let a = 0; a < 256; a++) for (let b = 0; b < 256; b++) if (gfMul(a, b) !== slowMul(a, b)) wrong.push([a, b]);
    expect(wrong).toEqual([]);
  });
});

describe('encodeQr', () => {
  test.each([
    ['empty', '', 21],
    ['14 bytes', 'x'.repeat(14), 21],
    ['15 bytes', 'x'.repeat(15), 25],
    ['213 bytes', 'x'.repeat(213), 57],
    // 90 one-byte and 10 two-byte characters: 110 bytes, past version 6's 106.
    ['100 characters, 110 bytes', 'a'.repeat(90) + 'é'.repeat(10), 45],
  ])('%s: side %d', (_name, text, side) => {
    const matrix = encodeQr(text);
    expect(matrix).toHaveLength(side);
    for (const row of matrix) expect(row).toHaveLength(side);
  });

  test('past 213 bytes it raises QrTooLongError with the byte count', () => {
    for (const text of ['x'.repeat(214), 'é'.repeat(107)]) {
      let caught: unknown;
      try {
        encodeQr(text);
      } catch (e) {
        caught = e;
      }
      expect(caught).toBeInstanceOf(QrTooLongError);
      expect((caught as Error).name).toBe('QrTooLongError');
      expect((caught as Error).message).toBe('payload of 214 bytes exceeds QR version 10 (byte mode, level M)');
    }
  });

  test('versions 7 to 10 alone carry the version blocks', () => {
    for (let v = 1; v <= 10; v++) {
      const side = 4 * v + 17;
      const matrix = Array.from({ length: side }, () => new Array<boolean>(side).fill(false));
      const flags = Array.from({ length: side }, () => new Array<boolean>(side).fill(false));
      drawFunctionPatterns(matrix, flags, v);
      // Both blocks: bottom left (x 0..5, y side-11..side-9) and its mirror, top right.
      const blocks = [flags[side - 11][0], flags[side - 9][5], flags[0][side - 11], flags[5][side - 9]];
      expect(blocks, `version ${v}`).toEqual(new Array(4).fill(v >= 7));
    }
  });
});

describe('maskPenalty', () => {
  // A 21 x 21 checkerboard has no runs, no boxes, no finder-like windows and is
  // 221/441 dark: no penalty at all. Each fixture adds one fault to it.
  const board = (): boolean[][] =>
    Array.from({ length: 21 }, (_, y) => Array.from({ length: 21 }, (_, x) => (x + y) % 2 === 0));
  const setRow = (m: boolean[][], y: number, x0: number, bits: string): void => {
    [...bits].forEach((b, i) => (m[y][x0 + i] = b === '1'));
  };
  test.each<[string, (m: boolean[][]) => void, number]>([
    ['checkerboard', () => {}, 0],
    ['a run of 7 dark in a row', (m) => setRow(m, 0, 0, '1111111'), 5],
    ['one 2 x 2 box', (m) => (setRow(m, 10, 10, '11'), setRow(m, 11, 10, '11')), 3],
    // The window at x 0..10, plus the light run x 7..11 (5 long).
    ['a finder-like window in a row', (m) => setRow(m, 0, 0, '10111010000'), 43],
    // The same core at the right edge: its four light modules would lie outside.
    ['a finder-like core at the edge', (m) => setRow(m, 0, 13, '11011101'), 0],
  ])('%s', (_name, change, expected) => {
    const m = board();
    change(m);
    expect(maskPenalty(m)).toBe(expected);
    // Columns score as rows do.
    const turned = m.map((row, y) => row.map((_, x) => m[x][y]));
    expect(maskPenalty(turned)).toBe(expected);
  });

  test.each([
    [220, 441, 0],
    [250, 625, 20], // exactly 40%: two whole steps, though 0.4 * 100 is not exact in floating point
    [375, 625, 20],
    [0, 441, 100],
  ])('balance: %d dark of %d scores %d', (dark, total, score) => {
    expect(balancePenalty(dark, total)).toBe(score);
  });
});

describe('qrToSvg', () => {
  test('version 1 with the default quiet zone', () => {
    const svg = qrToSvg(encodeQr(''));
    expect(svg).not.toMatch(/\n/);
    expect(svg).toMatch(
      /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" viewBox="0 0 29 29" shape-rendering="crispEdges" role="img" aria-label="Pairing QR code"><rect width="29" height="29" fill="#ffffff"\/><path fill="#000000" d="M4 4h1v1h-1zM5 4h1v1h-1z/,
    );
    expect(svg).toMatch(/"\/><\/svg>$/);
    expect(svg.slice(0, svg.indexOf('>'))).not.toMatch(/ (width|height)=/);
  });

  test('the path draws exactly the dark modules, shifted by the quiet zone', () => {
    const matrix = [
      [true, false],
      [false, true],
    ];
    expect(qrToSvg(matrix, { quietZone: 1 })).toContain('viewBox="0 0 4 4"');
    expect(qrToSvg(matrix, { quietZone: 1 })).toContain('d="M1 1h1v1h-1zM2 2h1v1h-1z"');
    expect(qrToSvg(matrix, { quietZone: 0 })).toContain('d="M0 0h1v1h-1zM1 1h1v1h-1z"');
  });

  test('a pairing link of 97 bytes is version 6, drawn 49 units wide', () => {
    const link = `quillmere://pair?h=192.168.1.20&p=8765&fp=${'ab'.repeat(16)}&c=K7Q2M9XD&v=1`.padEnd(97, 'x');
    expect(new TextEncoder().encode(link)).toHaveLength(97);
    expect(encodeQr(link)).toHaveLength(41);
    expect(qrToSvg(encodeQr(link))).toContain('viewBox="0 0 49 49"');
  });
});
