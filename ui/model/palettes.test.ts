// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test, vi } from 'vitest';

// jsdom has no canvas; the terminal modules probe one when they load.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
});

import { defaultColorVars, defaultPalette } from './palettes';
import { terminalTheme } from '../core/terminal';

// The custom properties of the stylesheet's :root rule, as written.
function rootVars(css: string): Record<string, string> {
  const root = /:root\s*\{([^}]*)\}/.exec(css);
  if (!root) throw new Error('no :root rule');
  const vars: Record<string, string> = {};
  for (const m of root[1].matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) vars[m[1]] = m[2].trim();
  return vars;
}

describe('the default palette', () => {
  test('the stylesheet declares every default colour as the palette has it', () => {
    const css = readFileSync(join(__dirname, '../styles/index.css'), 'utf8');
    const declared = rootVars(css);
    const expected = defaultColorVars();
    expect(Object.keys(expected)).toHaveLength(22);
    for (const [name, value] of Object.entries(expected)) expect([name, declared[name]?.toLowerCase()]).toEqual([name, value]);
  });

  test('without the stylesheet the terminals fall back to the same colours', () => {
    const theme = terminalTheme();
    expect([theme.background, theme.foreground, theme.cursor, theme.cursorAccent]).toEqual([
      defaultPalette.bg,
      defaultPalette.fg,
      defaultPalette.cursor,
      defaultPalette.bg,
    ]);
    const vars = defaultColorVars();
    expect([theme.selectionBackground, theme.black, theme.green, theme.brightWhite]).toEqual([
      vars['--selection'],
      vars['--ansi-0'],
      defaultPalette.accent,
      vars['--ansi-15'],
    ]);
  });
});
