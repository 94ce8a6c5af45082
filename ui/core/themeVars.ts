// The display settings as the stylesheet reads them: custom properties on the
// page's root element. Kept apart from the settings model, which needs no document.

import { paletteCssVars, type PaletteColors } from '../model/palettes';
import type { DisplaySettings } from '../model/settings';

/**
 * Writes the display colours into the root element's theme variables. The accent goes to
 * ANSI colour 2, which the stylesheet's highlights and the terminals' green both read.
 */
export function applyThemeVars(display: DisplaySettings, root: HTMLElement = document.documentElement): void {
  const vars: [string, unknown][] = [
    ...Object.entries(paletteCssVars).map(([key, name]): [string, unknown] => [name, display[key as keyof PaletteColors]]),
    ['--divider-size', `${display.dividerSize}px`],
    ['--font-family', display.fontFamily],
  ];
  for (const [name, value] of vars) root.style.setProperty(name, String(value));
}
