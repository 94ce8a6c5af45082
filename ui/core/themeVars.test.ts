// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { palettePresets } from '../model/palettes';
import { defaultSettings } from '../model/settings';
import { applyThemeVars } from './themeVars';

describe('applyThemeVars', () => {
  beforeEach(() => document.documentElement.removeAttribute('style'));

  it('writes the display into the root theme variables', () => {
    const display = { ...defaultSettings().display, ...palettePresets[1].colors, dividerSize: 3 };
    applyThemeVars(display);
    const style = document.documentElement.style;
    expect(
      ['--bg', '--fg', '--cursor', '--ansi-2', '--divider', '--divider-active', '--divider-size', '--font-family'].map((v) =>
        style.getPropertyValue(v),
      ),
    ).toEqual(['#0b0f1a', '#c7d0e0', '#7aa2f7', '#7aa2f7', '#222a3d', '#3b4a6b', '3px', display.fontFamily]);
  });
});
