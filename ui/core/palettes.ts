// Colour presets offered by the display settings. A preset sets only these six colours;
// the font and the divider size stay as they are.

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
