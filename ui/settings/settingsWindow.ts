// The settings overlay of a window: the key bindings to read, and the aliases,
// display, prompt parts, banner and remote-control options to edit. It edits a
// working copy of the window's settings and hands it to the window after every
// single edit, which saves and applies it; there is no OK or Cancel.

import { holdFocus, type FocusLayer } from '../core/focusLayers';
import { palettePresets, type PaletteColors } from '../model/palettes';
import { tailSegments } from '../model/paths';
import { validDirSegments, type DisplaySettings, type Settings } from '../model/settings';
import type { AliasOpt, PromptInfoOpt } from '../core/types';
import type { SettingsSection, SettingsWindowDeps, SettingsWindowPiece } from '../windows/pieces';
import { bindingGroups, chordLabel } from './bindingsList';
import {
  buildEl,
  button,
  buttonRow,
  chip,
  choiceRow,
  emptyText,
  field,
  iconButton,
  note,
  markInvalid,
  numberInput,
  rangeMessage,
  openOverlay,
  textInput,
  toggleRow,
} from './controls';
import { renderPromptPreview, samplePath } from './promptPreview';
import { createRemoteSection } from '../remote/remoteSection';
import type { RemoteSectionFactory, RemoteSectionPiece } from '../remote/remoteSlot';

export const settingsSections: readonly { id: SettingsSection; label: string }[] = [
  { id: 'keybindings', label: '⌨   Keybindings' },
  { id: 'aliases', label: '⤳   Aliases' },
  // Glyphs of DejaVu Sans, which every Debian desktop has: the colour emoji
  // and the circled i drew as empty boxes there.
  { id: 'display', label: '◐   Display' },
  { id: 'info', label: 'ℹ   Terminal Info' },
  { id: 'banner', label: '▤   Banner' },
  { id: 'remote', label: '⇄   Remote' },
];

/** Offered by "Last segments" when the count field holds nothing usable. */
export const defaultTailSegments = 2;

const RULE = '-'.repeat(42);
/** "\e" stays the two characters backslash and e: the shell's printf turns it into ESC. */
export const bannerSample = [
  `\\e[1;32m+${RULE}+`,
  '|   Quillmere — keyboard-first terminal     |',
  '|   Ctrl+A then ,  opens Settings           |',
  `+${RULE}+\\e[0m`,
].join('\n');

const COLOR_FIELDS: readonly [string, keyof PaletteColors][] = [
  ['Background', 'bg'],
  ['Foreground', 'fg'],
  ['Cursor', 'cursor'],
  ['Accent (green)', 'accent'],
  ['Divider', 'divider'],
  ['Divider (active)', 'dividerActive'],
];

const PROMPT_PARTS: readonly [keyof Omit<PromptInfoOpt, 'dirSegments'>, string, string][] = [
  ['user', 'User', 'Your username'],
  ['host', 'Computer name', "The machine's hostname"],
  ['dir', 'Working directory', 'Current folder'],
  ['branch', 'Git branch', 'Branch name inside a repo'],
  ['time', 'Clock', 'Current time of day'],
  ['exitStatus', 'Exit status', '✗ + code when a command fails'],
];

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;
const COLOR_MESSAGE = 'Use # and six hex digits, such as #4ce675';
// How long typing in "Font family" must pause before the terminals take the font.
const FONT_APPLY_DELAY_MS = 400;
const NOT_IN_ALIAS_NAME = /[^A-Za-z0-9_-]/g;

const section = (...children: Node[]): HTMLDivElement => buildEl('div', { class: 'qm-section' }, ...children);

export class SettingsWindow implements SettingsWindowPiece {
  root: HTMLDivElement | null = null;
  private focusLayer: FocusLayer | null = null;
  private fontTimer: ReturnType<typeof setTimeout> | null = null;
  current: Settings;
  active: SettingsSection = 'keybindings';
  readonly panels = new Map<SettingsSection, HTMLElement>();
  readonly navButtons = new Map<SettingsSection, HTMLButtonElement>();
  remoteSection: RemoteSectionPiece | null = null;

  constructor(
    readonly deps: SettingsWindowDeps,
    private readonly makeRemoteSection: RemoteSectionFactory = createRemoteSection,
  ) {
    this.current = deps.getSettings();
  }

  get isOpen(): boolean {
    return this.root !== null;
  }

  /** Opens at `section`, or at the section shown last; when open already, only switches. */
  open(section?: SettingsSection): void {
    if (this.root) {
      if (section) this.show(section);
      return;
    }
    this.current = JSON.parse(JSON.stringify(this.deps.getSettings())) as Settings;
    if (section) this.active = section;
    this.root = this.build();
    this.focusLayer = holdFocus(this.root);
    this.show(this.active);
    this.navButtons.get(this.active)?.focus();
  }

  /** Throws the window away; edits are saved already, so the window is not told. */
  close(): void {
    if (!this.root) return;
    this.flushFont();
    this.remoteSection?.hide();
    this.remoteSection = null;
    this.root.remove();
    this.root = null;
    this.panels.clear();
    this.navButtons.clear();
    this.focusLayer?.release();
    this.focusLayer = null;
  }

  show(id: SettingsSection): void {
    this.active = id;
    for (const [key, panel] of this.panels) panel.classList.toggle('active', key === id);
    for (const [key, nav] of this.navButtons) nav.classList.toggle('active', key === id);
    if (id === 'remote') this.remoteSection?.show();
    else this.remoteSection?.hide();
  }

  emit(): void {
    if (this.fontTimer !== null) clearTimeout(this.fontTimer);
    this.fontTimer = null;
    this.deps.onChange(this.current);
  }

  // Re-applying a font re-measures and redraws every terminal, slow enough to
  // make typing lag if done on each key: the typed family reaches them once
  // typing pauses, when the field is left, or with the next other edit.
  private emitFontSoon(): void {
    if (this.fontTimer !== null) clearTimeout(this.fontTimer);
    this.fontTimer = setTimeout(() => this.emit(), FONT_APPLY_DELAY_MS);
  }

  private flushFont(): void {
    if (this.fontTimer !== null) this.emit();
  }

  private build(): HTMLDivElement {
    const nav = buildEl('nav', { class: 'qm-nav' });
    const content = buildEl('main', { class: 'qm-content' });
    const builders: Record<SettingsSection, () => HTMLElement> = {
      keybindings: () => this.buildKeybindings(),
      aliases: () => this.buildAliases(),
      display: () => this.buildDisplay(),
      info: () => this.buildInfo(),
      banner: () => this.buildBanner(),
      remote: () => this.buildRemote(),
    };
    for (const { id, label } of settingsSections) {
      const navButton = buildEl('button', { class: 'qm-nav-item', type: 'button', textContent: label });
      navButton.addEventListener('click', () => this.show(id));
      nav.append(navButton);
      this.navButtons.set(id, navButton);
      const panel = builders[id]();
      content.append(panel);
      this.panels.set(id, panel);
    }
    const close = buildEl('button', { class: 'qm-close', type: 'button', textContent: '✕', title: 'Close (Esc)' });
    close.addEventListener('click', () => this.close());
    const win = buildEl(
      'div',
      { class: 'qm-window' },
      buildEl(
        'div',
        { class: 'qm-titlebar' },
        buildEl('span', { class: 'qm-dot' }),
        buildEl('span', { class: 'qm-title', textContent: 'Quillmere — Settings' }),
        close,
      ),
      buildEl('div', { class: 'qm-body' }, nav, content),
      buildEl(
        'div',
        { class: 'qm-foot' },
        buildEl('span', { textContent: 'Esc to close · run “quillmere settings” in a terminal to reopen' }),
      ),
    );
    return openOverlay(win, () => this.close()).overlay;
  }

  private buildKeybindings(): HTMLDivElement {
    const { prefix, prefixBindings, globalBindings } = this.deps.keymap;
    const panel = section(
      note(`Prefix: ${chordLabel(prefix)} — press the prefix, then the key. Press the prefix twice to send it to the shell.`),
      bindingGroups('After prefix', prefixBindings, this.deps.actionInfo),
    );
    if (Object.keys(globalBindings).length > 0) {
      panel.append(bindingGroups('Global (no prefix)', globalBindings, this.deps.actionInfo));
    }
    return panel;
  }

  private buildAliases(): HTMLDivElement {
    const list = buildEl('div', { class: 'qm-alias-list' });
    const redraw = (): void => {
      const aliases = this.current.aliases;
      if (aliases.length === 0) list.replaceChildren(emptyText('No aliases yet.'));
      else list.replaceChildren(...aliases.map((alias) => this.aliasRow(alias, redraw)));
    };
    redraw();
    const add = button('+  Add alias', () => {
      this.current.aliases.push({ name: '', command: '' });
      this.emit();
      redraw();
    });
    return section(note('Type the alias name in any terminal to run its command. Applies to newly opened terminals.'), list, add);
  }

  private aliasRow(alias: AliasOpt, redraw: () => void): HTMLDivElement {
    const name = textInput(
      alias.name,
      (text) => {
        const cleaned = text.replace(NOT_IN_ALIAS_NAME, '');
        if (cleaned !== text) name.value = cleaned;
        alias.name = cleaned;
        this.emit();
      },
      'qm-input qm-alias-name',
    );
    name.placeholder = 'name';
    const command = textInput(
      alias.command,
      (text) => {
        alias.command = text;
        this.emit();
      },
      'qm-input qm-alias-cmd',
    );
    command.placeholder = 'command to run';
    const remove = iconButton('✕', 'Remove', () => {
      const at = this.current.aliases.indexOf(alias);
      if (at >= 0) this.current.aliases.splice(at, 1);
      this.emit();
      redraw();
    });
    return buildEl('div', { class: 'qm-alias-row' }, name, buildEl('span', { class: 'qm-alias-arrow', textContent: '→' }), command, remove);
  }

  private buildDisplay(): HTMLDivElement {
    const display = this.current.display;
    const shown = new Map<keyof PaletteColors, (value: string) => void>();

    const presets = buildEl('div', { class: 'qm-presets' });
    for (const preset of palettePresets) {
      presets.append(
        chip(preset.name, () => {
          for (const [, key] of COLOR_FIELDS) {
            display[key] = preset.colors[key];
            shown.get(key)?.(preset.colors[key]);
          }
          this.emit();
        }),
      );
    }
    const presetField = field('Palette presets', 'Quick-start themes; tweak below.', presets);
    // A click on the field's text would otherwise press the first chip and overwrite
    // the user's colours with that preset.
    presetField.addEventListener('click', (event) => {
      if (!(event.target as Element).closest('button')) event.preventDefault();
    });

    const panel = section(
      presetField,
      field(
        'Font family',
        null,
        this.fontFamilyInput(display),
      ),
      field('Font size (px)', null, this.numberSetting(display, 'fontSize', 6, 48)),
    );
    for (const [label, key] of COLOR_FIELDS) {
      const [wrap, show] = this.colorField(display, key);
      shown.set(key, show);
      panel.append(field(label, null, wrap));
    }
    panel.append(field('Divider thickness (px)', null, this.numberSetting(display, 'dividerSize', 1, 8)));
    return panel;
  }

  /** The family as typed, previewed in the field itself at once. */
  private fontFamilyInput(display: DisplaySettings): HTMLInputElement {
    const input = textInput(display.fontFamily, (text) => {
      display.fontFamily = text;
      input.style.fontFamily = text;
      this.emitFontSoon();
    });
    input.style.fontFamily = display.fontFamily;
    input.addEventListener('change', () => this.flushFont());
    return input;
  }

  private numberSetting(display: DisplaySettings, key: 'fontSize' | 'dividerSize', min: number, max: number): HTMLInputElement {
    return numberInput(display[key], min, max, (n) => {
      display[key] = n;
      this.emit();
    });
  }

  /** A colour picker beside a hex field; returns the pair and how to show a new value in both. */
  private colorField(display: DisplaySettings, key: keyof PaletteColors): [HTMLDivElement, (value: string) => void] {
    const picker = buildEl('input', { class: 'qm-color', type: 'color', value: display[key] });
    const hex = buildEl('input', { class: 'qm-input qm-hex', type: 'text', value: display[key], spellcheck: false });
    const show = (value: string): void => {
      picker.value = value;
      hex.value = value;
    };
    // A rejected text stays in the hex field as typed; the stored colour stays as it was.
    const offer = (text: string): void => {
      markInvalid(hex, HEX_COLOR.test(text) ? null : COLOR_MESSAGE);
      if (!HEX_COLOR.test(text)) return;
      const value = text.toLowerCase();
      display[key] = value;
      show(value);
      this.emit();
    };
    picker.addEventListener('input', () => offer(picker.value));
    hex.addEventListener('change', () => offer(hex.value.trim()));
    return [buildEl('div', { class: 'qm-color-wrap' }, picker, hex), show];
  }

  private buildInfo(): HTMLDivElement {
    const info = this.current.promptInfo;
    const preview = buildEl('div', { class: 'qm-prompt-preview' });
    renderPromptPreview(preview, info);
    const toggles = buildEl('div', { class: 'qm-toggles' });
    for (const [key, label, description] of PROMPT_PARTS) {
      const { row } = toggleRow(label, description, info[key], (on) => {
        info[key] = on;
        renderPromptPreview(preview, info);
        this.emit();
      });
      toggles.append(row);
    }
    return section(
      note('Choose what the prompt shows. Applies to newly opened terminals.'),
      preview,
      toggles,
      this.dirSegmentsField(info, preview),
    );
  }

  private dirSegmentsField(info: PromptInfoOpt, preview: HTMLElement): HTMLElement {
    const count = buildEl('input', {
      class: 'qm-input qm-num qm-seg-count',
      type: 'number',
      min: '1',
      max: '9',
      title: 'How many trailing segments to show',
      value: String(info.dirSegments || defaultTailSegments),
    });
    const changed = (): void => {
      full.classList.toggle('active', info.dirSegments === 0);
      last.classList.toggle('active', info.dirSegments !== 0);
      count.disabled = info.dirSegments === 0;
      if (info.dirSegments !== 0) count.value = String(info.dirSegments);
      renderPromptPreview(preview, info);
      this.emit();
    };
    const full = chip('Full path', () => {
      info.dirSegments = 0;
      changed();
    });
    const last = chip('Last segments', () => {
      const typed = Number(count.value);
      info.dirSegments = validDirSegments(typed ? typed : defaultTailSegments);
      changed();
    });
    count.addEventListener('input', () => {
      const text = count.value.trim();
      const n = Number(text);
      const ok = text !== '' && Number.isInteger(n) && n >= 1 && n <= 9;
      markInvalid(count, ok ? null : `${rangeMessage(1, 9)}, whole numbers`);
      if (!ok) return;
      info.dirSegments = n;
      changed();
    });
    full.classList.toggle('active', info.dirSegments === 0);
    last.classList.toggle('active', info.dirSegments !== 0);
    count.disabled = info.dirSegments === 0;
    const hint = `${samplePath} → ${tailSegments(samplePath, 1)} at 1 segment`;
    return field('Directory detail', hint, choiceRow(full, last, count), 'div');
  }

  private buildBanner(): HTMLDivElement {
    const text = buildEl('textarea', {
      class: 'qm-textarea',
      rows: 8,
      spellcheck: false,
      placeholder: 'Welcome to Quillmere 🦜',
      value: this.current.banner,
    });
    const store = (value: string): void => {
      this.current.banner = value;
      this.emit();
    };
    text.addEventListener('input', () => store(text.value));
    const setText = (value: string): void => {
      text.value = value;
      store(value);
    };
    return section(
      note('Shown at the top of every new terminal, before the first prompt. Use \\e[1;32m…\\e[0m for colour.'),
      text,
      buttonRow(
        button('Insert sample', () => setText(bannerSample)),
        button('Clear', () => setText(''), true),
      ),
    );
  }

  private buildRemote(): HTMLElement {
    this.remoteSection = this.makeRemoteSection({
      settings: () => this.current.remote,
      onChange: () => this.emit(),
    });
    return this.remoteSection.el;
  }
}
