// A QR Code (model 2) encoder for the pairing link: byte mode, error correction
// level M, versions 1 to 10 only, which is all a pairing link needs. Written here
// rather than taken from a package because the page must draw the code itself,
// offline, as one small SVG; the test suite checks it against independent tools.
// No state is kept between calls: the same text always gives the same symbol.

export type QrMatrix = boolean[][];

const MAX_VERSION = 10;

/** Level-M error correction per version 1 to 10: EC codewords per block, then [blocks, data codewords] per group. */
const BLOCKS_M: readonly (readonly [number, readonly (readonly [number, number])[]])[] = [
  [10, [[1, 16]]],
  [16, [[1, 28]]],
  [26, [[1, 44]]],
  [18, [[2, 32]]],
  [24, [[2, 43]]],
  [16, [[4, 27]]],
  [18, [[4, 31]]],
  [22, [[2, 38], [2, 39]]],
  [22, [[3, 36], [2, 37]]],
  [26, [[4, 43], [1, 44]]],
];

/** Alignment pattern centre coordinates per version 1 to 10. */
const ALIGNMENT_CENTRES: readonly (readonly number[])[] = [
  [],
  [6, 18],
  [6, 22],
  [6, 26],
  [6, 30],
  [6, 34],
  [6, 22, 38],
  [6, 24, 42],
  [6, 26, 46],
  [6, 28, 50],
];

const MODE_BYTE = 0b0100;
const PAD_BYTES = [236, 17] as const;
const LEVEL_M_BITS = 0b00;
const FORMAT_GENERATOR = 0x537;
const FORMAT_XOR = 0x5412;
const VERSION_GENERATOR = 0x1f25;
const PENALTY_RUN = 3;
const PENALTY_BOX = 3;
const PENALTY_FINDER_LIKE = 40;
const PENALTY_BALANCE = 10;
const FINDER_LIKE = [
  [true, false, true, true, true, false, true, false, false, false, false],
  [false, false, false, false, true, false, true, true, true, false, true],
];

export class QrTooLongError extends Error {
  constructor(readonly byteCount: number) {
    super(`payload of ${byteCount} bytes exceeds QR version ${MAX_VERSION} (byte mode, level M)`);
    this.name = 'QrTooLongError';
  }
}

// GF(256) with the polynomial x^8 + x^4 + x^3 + x^2 + 1 and generator 2. The exponent
// table runs twice round so that log a + log b (at most 508) needs no reduction.
export const gfExp = new Uint8Array(512);
export const gfLog = new Uint8Array(256);
{
  let x = 1;
  for (let i = 0; i < 255; i++) {
    gfExp[i] = x;
    gfLog[x] = i;
    x <<= 1;
    if (x & 0x100) x ^= 0x11d;
  }
  for (let i = 255; i < 512; i++) gfExp[i] = gfExp[i - 255];
}

export function gfMul(a: number, b: number): number {
  return a === 0 || b === 0 ? 0 : gfExp[gfLog[a] + gfLog[b]];
}

export class BitBuffer {
  private readonly bits: number[] = [];

  get length(): number {
    return this.bits.length;
  }

  /** Appends the lowest `count` bits of `value`, most significant first. */
  push(value: number, count: number): void {
    for (let i = count - 1; i >= 0; i--) this.bits.push((value >>> i) & 1);
  }

  /** The terminated, byte-aligned and padded stream of exactly `total` codewords. */
  toCodewords(total: number): number[] {
    const capacity = total * 8;
    const bits = this.bits.slice();
    for (let i = Math.min(4, capacity - bits.length); i > 0; i--) bits.push(0);
    while (bits.length % 8 !== 0) bits.push(0);
    const out: number[] = [];
    for (let i = 0; i < bits.length; i += 8) {
      let byte = 0;
      for (let j = 0; j < 8; j++) byte = (byte << 1) | bits[i + j];
      out.push(byte);
    }
    for (let i = 0; out.length < total; i++) out.push(PAD_BYTES[i % 2]);
    return out;
  }
}

export function dataCodewords(version: number): number {
  return BLOCKS_M[version - 1][1].reduce((sum, [blocks, size]) => sum + blocks * size, 0);
}

const countBits = (version: number): number => (version <= 9 ? 8 : 16);

/** The smallest version whose data codewords hold the header and `byteCount` bytes. */
export function pickVersion(byteCount: number): number {
  for (let v = 1; v <= MAX_VERSION; v++) {
    if (byteCount <= dataCodewords(v) - Math.ceil((4 + countBits(v)) / 8)) return v;
  }
  throw new QrTooLongError(byteCount);
}

/** Coefficients of (x - 2^0)...(x - 2^(degree-1)), highest power first. */
export function rsGenerator(degree: number): number[] {
  let poly = [1];
  for (let i = 0; i < degree; i++) {
    const root = gfExp[i];
    const next = [...poly, 0];
    for (let j = 1; j < next.length; j++) next[j] ^= gfMul(poly[j - 1], root);
    poly = next;
  }
  return poly;
}

/** The `degree` error-correction codewords of one data block. */
export function rsRemainder(data: readonly number[], degree: number): number[] {
  const gen = rsGenerator(degree);
  const rem = new Array<number>(degree).fill(0);
  for (const byte of data) {
    const factor = byte ^ rem.shift()!;
    rem.push(0);
    for (let i = 0; i < degree; i++) rem[i] ^= gfMul(gen[i + 1], factor);
  }
  return rem;
}

/** The final codeword sequence of `bytes` in `version`: data and error correction, interleaved. */
export function encodeCodewords(bytes: Uint8Array, version: number): number[] {
  const buffer = new BitBuffer();
  buffer.push(MODE_BYTE, 4);
  buffer.push(bytes.length, countBits(version));
  for (const b of bytes) buffer.push(b, 8);
  const data = buffer.toCodewords(dataCodewords(version));

  const [ecPerBlock, groups] = BLOCKS_M[version - 1];
  const blocks: number[][] = [];
  let at = 0;
  for (const [count, size] of groups) {
    for (let i = 0; i < count; i++, at += size) blocks.push(data.slice(at, at + size));
  }
  const ec = blocks.map((block) => rsRemainder(block, ecPerBlock));

  const out: number[] = [];
  const longest = Math.max(...blocks.map((b) => b.length));
  for (let i = 0; i < longest; i++) for (const block of blocks) if (i < block.length) out.push(block[i]);
  for (let i = 0; i < ecPerBlock; i++) for (const block of ec) out.push(block[i]);
  return out;
}

const sideOf = (version: number): number => version * 4 + 17;

function square<T>(side: number, value: T): T[][] {
  return Array.from({ length: side }, () => new Array<T>(side).fill(value));
}

function setFunction(matrix: QrMatrix, flags: boolean[][], x: number, y: number, dark: boolean): void {
  matrix[y][x] = dark;
  flags[y][x] = true;
}

/** Finders with separators, timing, alignment, reserved format areas, the dark module and version info. */
export function drawFunctionPatterns(matrix: QrMatrix, flags: boolean[][], version: number): void {
  const side = matrix.length;
  for (const [fx, fy] of [
    [0, 0],
    [side - 7, 0],
    [0, side - 7],
  ]) {
    for (let dy = -1; dy <= 7; dy++) {
      for (let dx = -1; dx <= 7; dx++) {
        const x = fx + dx;
        const y = fy + dy;
        if (x < 0 || y < 0 || x >= side || y >= side) continue;
        const k = Math.max(Math.abs(dx - 3), Math.abs(dy - 3));
        setFunction(matrix, flags, x, y, k !== 2 && k !== 4);
      }
    }
  }
  for (let i = 8; i <= side - 9; i++) {
    setFunction(matrix, flags, i, 6, i % 2 === 0);
    setFunction(matrix, flags, 6, i, i % 2 === 0);
  }
  const centres = ALIGNMENT_CENTRES[version - 1];
  for (const cx of centres) {
    for (const cy of centres) {
      const nearFinder =
        (cx <= 8 && cy <= 8) || (cx <= 8 && cy >= side - 9) || (cx >= side - 9 && cy <= 8);
      if (nearFinder) continue;
      for (let dy = -2; dy <= 2; dy++) {
        for (let dx = -2; dx <= 2; dx++) {
          setFunction(matrix, flags, cx + dx, cy + dy, Math.max(Math.abs(dx), Math.abs(dy)) !== 1);
        }
      }
    }
  }
  for (let i = 0; i <= 8; i++) {
    if (!flags[8][i]) setFunction(matrix, flags, i, 8, false);
    if (!flags[i][8]) setFunction(matrix, flags, 8, i, false);
  }
  for (let i = side - 8; i < side; i++) {
    setFunction(matrix, flags, i, 8, false);
    setFunction(matrix, flags, 8, i, false);
  }
  setFunction(matrix, flags, 8, side - 8, true);
  if (version >= 7) drawVersionInfo(matrix, flags, version);
}

/** The two 6 x 3 version blocks: the version's 6 bits and their 12-bit BCH remainder. */
export function drawVersionInfo(matrix: QrMatrix, flags: boolean[][], version: number): void {
  const side = matrix.length;
  let rem = version;
  for (let i = 0; i < 12; i++) rem = (rem << 1) ^ ((rem >>> 11) * VERSION_GENERATOR);
  const bits = (version << 12) | rem;
  for (let i = 0; i < 18; i++) {
    const dark = ((bits >>> i) & 1) === 1;
    const a = Math.floor(i / 3);
    const b = side - 11 + (i % 3);
    setFunction(matrix, flags, a, b, dark);
    setFunction(matrix, flags, b, a, dark);
  }
}

/** Both copies of the 15 format bits for level M and `mask`. */
export function drawFormatInfo(matrix: QrMatrix, mask: number): void {
  const side = matrix.length;
  const data = (LEVEL_M_BITS << 3) | mask;
  let rem = data;
  for (let i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >>> 9) * FORMAT_GENERATOR);
  const bits = ((data << 10) | rem) ^ FORMAT_XOR;
  const bit = (i: number): boolean => ((bits >>> i) & 1) === 1;
  for (let i = 0; i <= 5; i++) matrix[i][8] = bit(i);
  matrix[7][8] = bit(6);
  matrix[8][8] = bit(7);
  matrix[8][7] = bit(8);
  for (let i = 9; i < 15; i++) matrix[8][14 - i] = bit(i);
  for (let i = 0; i < 8; i++) matrix[8][side - 1 - i] = bit(i);
  for (let i = 8; i < 15; i++) matrix[side - 15 + i][8] = bit(i);
}

/** The codewords in the zig-zag over every unflagged module; remainder bits stay light. */
export function placeData(matrix: QrMatrix, flags: boolean[][], codewords: readonly number[]): void {
  const side = matrix.length;
  const total = codewords.length * 8;
  let i = 0;
  let upward = true;
  for (let right = side - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5; // the vertical timing column is skipped as a whole
    for (let step = 0; step < side; step++) {
      const y = upward ? side - 1 - step : step;
      for (const x of [right, right - 1]) {
        if (flags[y][x]) continue;
        matrix[y][x] = i < total && ((codewords[i >>> 3] >>> (7 - (i & 7))) & 1) === 1;
        i++;
      }
    }
    upward = !upward;
  }
}

export function maskBit(mask: number, x: number, y: number): boolean {
  switch (mask) {
    case 0:
      return (x + y) % 2 === 0;
    case 1:
      return y % 2 === 0;
    case 2:
      return x % 3 === 0;
    case 3:
      return (x + y) % 3 === 0;
    case 4:
      return (Math.floor(y / 2) + Math.floor(x / 3)) % 2 === 0;
    case 5:
      return ((x * y) % 2) + ((x * y) % 3) === 0;
    case 6:
      return (((x * y) % 2) + ((x * y) % 3)) % 2 === 0;
    case 7:
      return (((x + y) % 2) + ((x * y) % 3)) % 2 === 0;
    default:
      throw new RangeError(`no QR mask ${mask}`);
  }
}

export function applyMask(matrix: QrMatrix, flags: boolean[][], mask: number): void {
  const side = matrix.length;
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      if (!flags[y][x] && maskBit(mask, x, y)) matrix[y][x] = !matrix[y][x];
    }
  }
}

/** The penalty of one line (a row or a column): long runs and finder-like windows. */
function linePenalty(line: readonly boolean[]): number {
  let score = 0;
  let run = 1;
  for (let i = 1; i <= line.length; i++) {
    if (i < line.length && line[i] === line[i - 1]) {
      run++;
      continue;
    }
    if (run >= 5) score += PENALTY_RUN + run - 5;
    run = 1;
  }
  for (let i = 0; i + 11 <= line.length; i++) {
    for (const pattern of FINDER_LIKE) {
      if (pattern.every((dark, j) => line[i + j] === dark)) score += PENALTY_FINDER_LIKE;
    }
  }
  return score;
}

/**
 * 10 points per whole 5% step away from half dark, in exact integers: |100 dark / total - 50| / 5
 * is |100 dark - 50 total| / (5 total), which floating point gets wrong at exact steps.
 */
export function balancePenalty(dark: number, total: number): number {
  return PENALTY_BALANCE * Math.floor(Math.abs(100 * dark - 50 * total) / (5 * total));
}

/** The standard's four penalty rules over a complete symbol. */
export function maskPenalty(matrix: QrMatrix): number {
  const side = matrix.length;
  let score = 0;
  let dark = 0;
  for (let y = 0; y < side; y++) {
    score += linePenalty(matrix[y]);
    score += linePenalty(matrix.map((row) => row[y]));
    for (let x = 0; x < side; x++) {
      if (matrix[y][x]) dark++;
      if (
        x + 1 < side &&
        y + 1 < side &&
        matrix[y][x] === matrix[y][x + 1] &&
        matrix[y][x] === matrix[y + 1][x] &&
        matrix[y][x] === matrix[y + 1][x + 1]
      ) {
        score += PENALTY_BOX;
      }
    }
  }
  return score + balancePenalty(dark, side * side);
}

/** One complete symbol of `codewords` in `version` under `mask`, format information included. */
export function buildSymbol(codewords: readonly number[], version: number, mask: number): QrMatrix {
  const side = sideOf(version);
  const matrix = square(side, false);
  const flags = square(side, false);
  drawFunctionPatterns(matrix, flags, version);
  placeData(matrix, flags, codewords);
  applyMask(matrix, flags, mask);
  drawFormatInfo(matrix, mask);
  return matrix;
}

/** The module matrix of `text` (rows top to bottom, true = dark), under the mask with the lowest penalty. */
export function encodeQr(text: string): QrMatrix {
  return encodeQrBytes(new TextEncoder().encode(text));
}

/** `encodeQr` of bytes as they are. */
export function encodeQrBytes(bytes: Uint8Array): QrMatrix {
  const version = pickVersion(bytes.length);
  const codewords = encodeCodewords(bytes, version);
  let best: QrMatrix | null = null;
  let bestScore = Infinity;
  for (let mask = 0; mask < 8; mask++) {
    const symbol = buildSymbol(codewords, version, mask);
    const score = maskPenalty(symbol);
    if (score < bestScore) {
      best = symbol;
      bestScore = score;
    }
  }
  return best!;
}

export interface QrSvgOptions {
  /** The light border in modules. */
  quietZone?: number;
}

/** One line of SVG; no width or height, so one module is one user unit and the container sizes it. */
export function qrToSvg(matrix: QrMatrix, options: QrSvgOptions = {}): string {
  const q = options.quietZone ?? 4;
  const n = matrix.length + 2 * q;
  let d = '';
  matrix.forEach((row, y) =>
    row.forEach((dark, x) => {
      if (dark) d += `M${x + q} ${y + q}h1v1h-1z`;
    }),
  );
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${n} ${n}" shape-rendering="crispEdges"` +
    ` role="img" aria-label="Pairing QR code"><rect width="${n}" height="${n}" fill="#ffffff"/>` +
    `<path fill="#000000" d="${d}"/></svg>`
  );
}
