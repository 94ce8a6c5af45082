// Font zoom shared by the main and detached windows: whole sizes from 6 to 48.
const MIN_FONT_SIZE = 6;
const MAX_FONT_SIZE = 48;

// The size a zoom step asks for, rounded and clamped; undefined for a value that is not a number.
export function zoomedFontSize(n: number): number | undefined {
  if (!Number.isFinite(n)) return undefined;
  return Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, Math.floor(n + 0.5)));
}
