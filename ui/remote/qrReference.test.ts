// The encoder against tools that share no code with it: python-qrcode builds the same
// symbols and scores them, librsvg draws our SVG and zbar reads it back. Debian's
// python3-qrcode is visible only to /usr/bin/python3.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, describe, expect, test } from 'vitest';

import { buildSymbol, encodeCodewords, encodeQr, encodeQrBytes, pickVersion, qrToSvg } from './qr';

const PYTHON = '/usr/bin/python3';

// For each case: python-qrcode's symbol under every mask, the lost points of each,
// and the mask python-qrcode would pick by itself.
const REFERENCE = `
import json, sys
import qrcode
from qrcode.util import QRData, MODE_8BIT_BYTE, lost_point

def symbol(data, version, mask):
    q = qrcode.QRCode(version=version, error_correction=qrcode.constants.ERROR_CORRECT_M,
                      mask_pattern=mask, border=0)
    q.add_data(QRData(data, mode=MODE_8BIT_BYTE))
    q.make(fit=False)
    return q

out = []
for case in json.load(sys.stdin):
    data = bytes.fromhex(case["hex"])
    matrices = [symbol(data, case["version"], m).get_matrix() for m in range(8)]
    own = symbol(data, case["version"], None)
    out.append({
        "matrices": [["".join("1" if v else "0" for v in row) for row in m] for m in matrices],
        "lost": [lost_point(m) for m in matrices],
        "own": own.mask_pattern if own.mask_pattern is not None else own.best_mask_pattern(),
    })
json.dump(out, sys.stdout)
`;

interface Reference {
  matrices: string[][];
  lost: number[];
  /** The mask python-qrcode picks by itself. */
  own: number;
}

const toRows = (m: boolean[][]): string[] => m.map((row) => row.map((d) => (d ? '1' : '0')).join(''));
const hex = (b: Uint8Array): string => Buffer.from(b).toString('hex');

/** `n` bytes running through every byte value, starting at `from`. */
const allBytes = (n: number, from = 0): Uint8Array => Uint8Array.from({ length: n }, (_, i) => (from + i * 7) % 256);

function reference(cases: { bytes: Uint8Array; version: number }[]): Reference[] {
  const input = JSON.stringify(cases.map((c) => ({ hex: hex(c.bytes), version: c.version })));
  return JSON.parse(execFileSync(PYTHON, ['-c', REFERENCE], { input, maxBuffer: 64 << 20 }).toString());
}

// The largest payload of versions 1, 2, 6 to 10, and two where python-qrcode's own
// choice (scored without the format information) is not the standard's.
const capacities: Record<number, number> = { 1: 14, 2: 26, 6: 106, 7: 122, 8: 152, 9: 180, 10: 213 };
const cases = [
  ...Object.entries(capacities).map(([v, n]) => ({ name: `version ${v}`, bytes: allBytes(n, Number(v)), version: Number(v) })),
  { name: 'empty', bytes: new Uint8Array(), version: 1 },
  { name: '"A" x 15', bytes: new TextEncoder().encode('A'.repeat(15)), version: 2 },
];

describe('against python-qrcode', () => {
  const refs = reference(cases);

  test.each(cases.map((c, i) => [c.name, c, refs[i]] as const))('%s', (_name, c, ref) => {
    expect(pickVersion(c.bytes.length)).toBe(c.version);
    const codewords = encodeCodewords(c.bytes, c.version);
    for (let mask = 0; mask < 8; mask++) {
      expect(toRows(buildSymbol(codewords, c.version, mask)), `mask ${mask}`).toEqual(ref.matrices[mask]);
    }
    const best = ref.lost.indexOf(Math.min(...ref.lost));
    expect(toRows(encodeQrBytes(c.bytes))).toEqual(ref.matrices[best]);
  });

  test('the mask is the first minimum over complete symbols, not python-qrcode\'s own pick', () => {
    const byName = Object.fromEntries(cases.map((c, i) => [c.name, refs[i]]));
    const firstMinimum = (ref: Reference): number => ref.lost.indexOf(Math.min(...ref.lost));
    expect([firstMinimum(byName['empty']), firstMinimum(byName['"A" x 15'])]).toEqual([3, 1]);
    // python-qrcode scores its candidates before the format information is drawn.
    expect(byName['empty'].own).not.toBe(3);
  });
});

describe('drawn by librsvg, read back by zbar', () => {
  const dir = mkdtempSync(join(tmpdir(), 'qm-qr-'));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  function scan(matrix: boolean[][], name: string): Buffer {
    const svg = join(dir, `${name}.svg`);
    const png = join(dir, `${name}.png`);
    writeFileSync(svg, qrToSvg(matrix));
    execFileSync('rsvg-convert', ['-w', '168', '-o', png, svg]);
    // In binary mode zbar adds no line feed of its own; D-Bus noise goes to stderr.
    return execFileSync('zbarimg', ['--raw', '-q', '-Sbinary', png], { stdio: ['ignore', 'pipe', 'ignore'] });
  }

  const link = 'quillmere://pair?h=192.168.1.20%3A8765&fp=3f9a0c5e7b21d4a8&c=K7Q2M9XD&v=1';
  test.each([
    ['empty', new Uint8Array()],
    ['14 bytes', allBytes(14, 200)],
    ['15 bytes', allBytes(15, 100)],
    ['213 bytes, every byte value', Uint8Array.from({ length: 213 }, (_, i) => (i * 131 + 255) % 256)],
    ['UTF-8 text', new TextEncoder().encode('Grüße 🦜 ключ 鍵')],
    ['a pairing link', new TextEncoder().encode(link)],
  ])('%s', (name, bytes) => {
    const matrix = name === 'UTF-8 text' || name === 'a pairing link' ? encodeQr(new TextDecoder().decode(bytes)) : encodeQrBytes(bytes);
    expect(hex(scan(matrix, name.replace(/\W+/g, '-')))).toBe(hex(bytes));
  });
});
