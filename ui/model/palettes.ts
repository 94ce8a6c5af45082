// The page's colours, written once here: the presets offered by the display settings
// (a preset sets only these six colours; the font and the divider size stay as they
// are), the terminal colours no setting changes, and the stylesheet's custom
// property of each. The stylesheet's own :root values are checked against these.

export interface PaletteColors {
  readonly bg: string;
  readonly fg: string;
  readonly cursor: string;
  readonly accent: string;
  readonly divider: string;
  readonly dividerActive: string;
}

export interface PalettePreset {
  readonly name: string;
  readonly colors: PaletteColors;
}

/** The stylesheet's custom property of each palette colour; the accent is ANSI colour 2. */
export const paletteCssVars: Readonly<Record<keyof PaletteColors, string>> = Object.freeze({
  bg: '--bg',
  fg: '--fg',
  cursor: '--cursor',
  accent: '--ansi-2',
  divider: '--divider',
  dividerActive: '--divider-active',
});

const preset = (name: string, colors: PaletteColors): PalettePreset => Object.freeze({ name, colors: Object.freeze(colors) });

/** The first preset is the display defaults. */
export const palettePresets: readonly PalettePreset[] = Object.freeze([
  preset('Parrot', {
    bg: '#0c1212',
    fg: '#cfd8d4',
    cursor: '#4ce675',
    accent: '#4ce675',
    divider: '#2a4640',
    dividerActive: '#4a8473',
  }),
  preset('Midnight', {
    bg: '#0b0f1a',
    fg: '#c7d0e0',
    cursor: '#7aa2f7',
    accent: '#7aa2f7',
    divider: '#222a3d',
    dividerActive: '#3b4a6b',
  }),
  preset('Carbon', {
    bg: '#101010',
    fg: '#d6d6d6',
    cursor: '#e6b450',
    accent: '#e6b450',
    divider: '#2a2a2a',
    dividerActive: '#4a4a4a',
  }),
  preset('Matrix', {
    bg: '#000800',
    fg: '#9bf59b',
    cursor: '#39ff14',
    accent: '#39ff14',
    divider: '#0f3d0f',
    dividerActive: '#1f7a1f',
  }),
]);

/** The display defaults' colours. */
export const defaultPalette: PaletteColors = palettePresets[0].colors;

/** The colours of the terminals that no setting changes, each with its custom property. */
export const terminalColorVars: readonly (readonly [name: string, value: string])[] = Object.freeze([
  ['--selection', '#173a33'],
  ['--ansi-0', '#2e3436'],
  ['--ansi-1', '#ff5555'],
  ['--ansi-3', '#ffc234'],
  ['--ansi-4', '#5aa2ff'],
  ['--ansi-5', '#c792ea'],
  ['--ansi-6', '#34e2e2'],
  ['--ansi-7', '#d3dad6'],
  ['--ansi-8', '#555753'],
  ['--ansi-9', '#ff6e67'],
  ['--ansi-10', '#69ff94'],
  ['--ansi-11', '#ffd866'],
  ['--ansi-12', '#82b8ff'],
  ['--ansi-13', '#ddb6f2'],
  ['--ansi-14', '#5cf0f0'],
  ['--ansi-15', '#ffffff'],
] as const);

/** Every default colour by its custom property, as the stylesheet declares them. */
export function defaultColorVars(): Record<string, string> {
  const vars: Record<string, string> = Object.fromEntries(terminalColorVars);
  for (const [key, name] of Object.entries(paletteCssVars)) vars[name] = defaultPalette[key as keyof PaletteColors];
  return vars;
}
