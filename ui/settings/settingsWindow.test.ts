// @vitest-environment jsdom
import { beforeEach, describe, expect, test, vi } from 'vitest';

import { actionCatalog } from '../model/actions';
import { defaultKeymap } from '../model/keymap';
import { defaultSettings, type Settings } from '../model/settings';
import type { SettingsKeymapView } from '../windows/pieces';
import { chordLabel, groupBindings } from './bindingsList';
import type { RemoteSectionDeps } from '../remote/remoteSlot';
import { SettingsWindow, bannerSample } from './settingsWindow';

const defaultView: SettingsKeymapView = {
  prefix: defaultKeymap.prefix,
  prefixBindings: defaultKeymap.prefixBindings,
  globalBindings: defaultKeymap.globalBindings ?? {},
};

// The window over a controller that keeps what it is given, as the windows do, and a
// Remote section that records what the window asks of it.
let settings: Settings;
let changes: Settings[];
let remoteCalls: string[];
let remoteDeps: RemoteSectionDeps | null;
let win: SettingsWindow;

function makeWindow(keymap = defaultView): SettingsWindow {
  return new SettingsWindow(
    {
      getSettings: () => settings,
      onChange: (s) => {
        settings = s;
        changes.push(JSON.parse(JSON.stringify(s)));
      },
      keymap,
      actionInfo: actionCatalog,
    },
    (deps) => {
      remoteDeps = deps;
      return {
        el: Object.assign(document.createElement('div'), { className: 'qm-section qm-remote' }),
        show: () => remoteCalls.push('show'),
        hide: () => remoteCalls.push('hide'),
      };
    },
  );
}

beforeEach(() => {
  document.body.innerHTML = '';
  settings = defaultSettings();
  changes = [];
  remoteCalls = [];
  remoteDeps = null;
  win = makeWindow();
});

const $ = <T extends Element = HTMLElement>(selector: string): T => {
  const found = document.querySelector<T>(selector);
  if (!found) throw new Error(`no ${selector}`);
  return found;
};
const $$ = (selector: string, root: ParentNode = document): HTMLElement[] => [...root.querySelectorAll<HTMLElement>(selector)];
const panel = (id: string): HTMLElement => win.panels.get(id as never)!;
const texts = (els: Element[]): string[] => els.map((e) => e.textContent ?? '');
function type(input: HTMLInputElement | HTMLTextAreaElement, text: string, event = 'input'): void {
  input.value = text;
  input.dispatchEvent(new Event(event));
}
function clickText(root: ParentNode, selector: string, text: string): void {
  const el = $$(selector, root).find((e) => e.textContent === text);
  if (!el) throw new Error(`no ${selector} "${text}"`);
  el.click();
}
const colorField = (label: string): [HTMLInputElement, HTMLInputElement] => {
  const f = $$('.qm-field', panel('display')).find((e) => e.querySelector('.qm-label')?.textContent === label)!;
  return [f.querySelector('.qm-color')!, f.querySelector('.qm-hex')!];
};

describe('opening and closing', () => {
  test('the frame: title, six sections in order, the footer; the first opening focuses Keybindings', () => {
    win.open();
    expect(win.isOpen).toBe(true);
    expect($('.qm-overlay > .qm-window > .qm-titlebar .qm-title').textContent).toBe('Quillmere — Settings');
    expect(texts($$('.qm-nav-item'))).toEqual([
      '⌨   Keybindings',
      '⤳   Aliases',
      '◐   Display',
      'ℹ   Terminal Info',
      '▤   Banner',
      '⇄   Remote',
    ]);
    expect($$('.qm-content > div').map((e) => e.className)).toEqual([
      'qm-section active',
      'qm-section',
      'qm-section',
      'qm-section',
      'qm-section',
      'qm-section qm-remote',
    ]);
    expect(document.activeElement?.textContent).toBe('⌨   Keybindings');
    expect($('.qm-foot span').textContent).toBe('Esc to close · run “quillmere settings” in a terminal to reopen');
  });

  test('open while open only switches; close forgets the DOM, not the section; reopening copies afresh', () => {
    win.open();
    const copy = win.current;
    expect(copy).not.toBe(settings);
    expect(copy).toEqual(settings);
    win.open('display');
    expect(win.current).toBe(copy);
    expect($$('.qm-overlay')).toHaveLength(1);
    expect($('.qm-nav-item.active').textContent).toBe('◐   Display');
    expect($$('.qm-section.active')).toEqual([panel('display')]);

    win.close();
    expect([win.isOpen, $$('.qm-overlay').length, win.panels.size, win.navButtons.size]).toEqual([false, 0, 0, 0]);
    expect(changes).toEqual([]);
    win.open();
    expect(win.current).not.toBe(copy);
    expect($('.qm-nav-item.active').textContent).toBe('◐   Display');
    expect(document.activeElement).toBe(win.navButtons.get('display'));
  });

  test('clicks: the close button and the overlay close, the window itself does not', () => {
    win.open();
    $('.qm-window').click();
    expect(win.isOpen).toBe(true);
    $('.qm-close').click();
    expect(win.isOpen).toBe(false);
    win.open();
    $('.qm-overlay').click();
    expect(win.isOpen).toBe(false);
  });

  test('the Remote section is shown only while it is the visible one, and hidden on close', () => {
    win.open('remote');
    expect(remoteCalls).toEqual(['show']);
    clickText(document, '.qm-nav-item', '⤳   Aliases');
    win.open('remote');
    win.close();
    expect(remoteCalls).toEqual(['show', 'hide', 'show', 'hide']);
    expect(win.remoteSection).toBeNull();
  });

  test('the Remote section edits the working copy and its changes are saved', () => {
    win.open('remote');
    remoteDeps!.settings().port = 9000;
    remoteDeps!.onChange();
    expect(changes.map((s) => s.remote.port)).toEqual([9000]);
  });
});

describe('key bindings', () => {
  test.each([
    ['C-a', 'Ctrl+A'],
    ['S-arrowleft', 'Shift+←'],
    ['arrowdown', '↓'],
    ['C-S-o', 'Ctrl+Shift+O'],
    ['C--', 'Ctrl+-'],
    ['C-+', 'Ctrl++'],
    ['M-o', 'Win+O'],
    ['A-S-M-x', 'Alt+Shift+Win+X'],
    [' ', 'Space'],
    ['é', 'É'],
    ['f12', 'f12'],
    ['S-C-a', 'Shift+C-a'],
  ])('%j reads %s', (chord, label) => {
    expect(chordLabel(chord)).toBe(label);
  });

  test('the default listing', () => {
    win.open();
    const section = panel('keybindings');
    expect(section.querySelector('.qm-note')?.textContent).toBe(
      'Prefix: Ctrl+A — press the prefix, then the key. Press the prefix twice to send it to the shell.',
    );
    expect(texts($$('.qm-subhead', section))).toEqual(['After prefix', 'Global (no prefix)']);
    const [after, global] = $$('.qm-keys', section);
    expect(texts($$('.qm-key-cat', after))).toEqual(['Panes', 'Focus', 'Move / Resize', 'App']);
    const firstRow = $('.qm-key-row');
    expect(texts($$('.qm-kbd', firstRow))).toEqual(['-', 'S']);
    expect(firstRow.querySelector('.qm-key-label')?.textContent).toBe('Split horizontally (stacked)');
    const font = $$('.qm-key-group', global).find((g) => g.firstElementChild?.textContent === 'Font')!;
    expect(texts($$('.qm-kbd', font.querySelector('.qm-key-row')!))).toEqual(['Ctrl+=', 'Ctrl++', 'Ctrl+Shift+=', 'Ctrl+Shift++']);
    expect(texts($$('.qm-kbd', section))).toContain('Win+O');
    expect(texts($$('.qm-key-cat', section))).not.toContain('Other');
  });

  test('a detached window lists "d" as handing the pane back; no global group when none are bound', () => {
    win = makeWindow({ prefix: 'C-b', prefixBindings: { ...defaultKeymap.prefixBindings, d: 'reattach_pane' }, globalBindings: {} });
    win.open();
    const row = $$('.qm-key-row').find((r) => r.querySelector('.qm-key-label')?.textContent === 'Reattach pane to the main window')!;
    expect(texts($$('.qm-kbd', row))).toEqual(['D']);
    expect(texts($$('.qm-subhead'))).toEqual(['After prefix']);
    expect($('.qm-note').textContent).toMatch(/^Prefix: Ctrl\+B — /);
  });

  test('grouping: actions by first chord, unknown ones under "Other", unlisted categories last in the order met', () => {
    const groups = groupBindings(
      { q: 'mystery', z: 'zoom_in', y: 'custom', a: 'split_down', x: 'zoom_in', w: 'second' },
      { ...actionCatalog, custom: { label: 'Custom', category: 'Zeta' }, second: { label: 'Second', category: 'Alpha' } },
    );
    expect(groups.map((g) => [g.category, g.actions.map((a) => `${a.label}:${a.chords.join(',')}`)])).toEqual([
      ['Panes', ['Split horizontally (stacked):a']],
      ['Font', ['Increase font size:z,x']],
      ['Other', ['mystery:q']],
      ['Zeta', ['Custom:y']],
      ['Alpha', ['Second:w']],
    ]);
  });
});

describe('aliases', () => {
  test('adding, cleaning the name as typed, the command as typed, removing', () => {
    win.open('aliases');
    const section = panel('aliases');
    expect(section.querySelector('.qm-empty')?.textContent).toBe('No aliases yet.');
    clickText(section, '.qm-btn', '+  Add alias');
    expect(changes.at(-1)!.aliases).toEqual([{ name: '', command: '' }]);

    const name = $<HTMLInputElement>('.qm-alias-name');
    expect([name.placeholder, name.spellcheck]).toEqual(['name', false]);
    type(name, 'my alias!');
    expect(name.value).toBe('myalias');
    type($<HTMLInputElement>('.qm-alias-cmd'), 'git status -sb ');
    expect(changes.at(-1)!.aliases).toEqual([{ name: 'myalias', command: 'git status -sb ' }]);

    clickText(section, '.qm-btn', '+  Add alias');
    type($$('.qm-alias-name')[1] as HTMLInputElement, 'g_2-x');
    $<HTMLButtonElement>('.qm-alias-row .qm-icon-btn').click();
    expect(changes.at(-1)!.aliases).toEqual([{ name: 'g_2-x', command: '' }]);
    expect($$('.qm-alias-row')).toHaveLength(1);
    expect(settings.aliases).toEqual([{ name: 'g_2-x', command: '' }]);
  });
});

describe('display', () => {
  test('a hex entry is committed trimmed and lower-cased into both inputs; a bad one stays as typed', () => {
    win.open('display');
    const [picker, hex] = colorField('Background');
    type(hex, ' #ABCDEF ', 'change');
    expect([picker.value, hex.value, settings.display.bg, changes.length]).toEqual(['#abcdef', '#abcdef', '#abcdef', 1]);
    type(hex, '#abc', 'change');
    type(hex, '#abcdeg', 'change');
    expect([hex.value, settings.display.bg, changes.length]).toEqual(['#abcdeg', '#abcdef', 1]);
    type(hex, '#123456'); // typing alone commits nothing
    expect(changes.length).toBe(1);
  });

  test('the colour picker commits on every input', () => {
    win.open('display');
    const [picker, hex] = colorField('Divider (active)');
    type(picker, '#00ff80');
    expect([hex.value, settings.display.dividerActive, changes.length]).toEqual(['#00ff80', '#00ff80', 1]);
  });

  test('a preset sets the six colours in one change and its chip never shows as active', () => {
    win.open('display');
    const chips = $$('.qm-presets .qm-chip');
    expect(texts(chips)).toEqual(['Parrot', 'Midnight', 'Carbon', 'Matrix']);
    clickText(document, '.qm-chip', 'Midnight');
    expect(changes).toHaveLength(1);
    expect(changes[0].display).toEqual({
      ...defaultSettings().display,
      bg: '#0b0f1a',
      fg: '#c7d0e0',
      cursor: '#7aa2f7',
      accent: '#7aa2f7',
      divider: '#222a3d',
      dividerActive: '#3b4a6b',
    });
    expect(colorField('Accent (green)').map((i) => i.value)).toEqual(['#7aa2f7', '#7aa2f7']);
    expect(chips.some((c) => c.classList.contains('active'))).toBe(false);
  });

  test('a click on the presets field text applies no preset', () => {
    win.open('display');
    $$('.qm-label', panel('display'))[0].click();
    expect(changes).toEqual([]);
  });

  const displayControl = (label: string): HTMLInputElement =>
    $$('.qm-field', panel('display'))
      .find((f) => f.querySelector('.qm-label')?.textContent === label)!
      .querySelector('input')!;
  const fieldError = (label: string): string | null =>
    $$('.qm-field', panel('display'))
      .find((f) => f.querySelector('.qm-label')?.textContent === label)!
      .querySelector('.qm-error')?.textContent ?? null;

  test('font family, font size and divider thickness', () => {
    win.open('display');
    const control = displayControl;
    type(control('Font family'), 'Iosevka');
    type(control('Font size (px)'), '20');
    type(control('Font size (px)'), '50');
    type(control('Divider thickness (px)'), '3');
    expect(control('Divider thickness (px)').max).toBe('8');
    expect(changes).toHaveLength(2);
    expect(settings.display).toMatchObject({ fontFamily: 'Iosevka', fontSize: 20, dividerSize: 3 });
  });

  test('the font family shows in its field at once and reaches the terminals once typing pauses, or the field is left', () => {
    vi.useFakeTimers();
    try {
      win.open('display');
      const family = displayControl('Font family');
      for (const text of ['I', 'Io', 'Ios', 'Iosevka']) {
        type(family, text);
        vi.advanceTimersByTime(100);
      }
      expect(family.style.fontFamily).toBe('Iosevka');
      expect(changes).toEqual([]);
      vi.advanceTimersByTime(400);
      expect(changes.map((c) => c.display.fontFamily)).toEqual(['Iosevka']);
      type(family, 'Fira Code');
      type(family, 'Fira Code', 'change');
      expect(changes.map((c) => c.display.fontFamily)).toEqual(['Iosevka', 'Fira Code']);
      vi.advanceTimersByTime(1000);
      expect(changes).toHaveLength(2);
      // Closing the window takes a family still waiting.
      type(family, 'Hack');
      win.close();
      expect(changes.map((c) => c.display.fontFamily)).toEqual(['Iosevka', 'Fira Code', 'Hack']);
    } finally {
      vi.useRealTimers();
    }
  });

  test('out-of-range numbers and invalid colours are marked with what is allowed; a valid entry clears the mark', () => {
    win.open('display');
    const size = displayControl('Font size (px)');
    type(size, '50');
    expect([size.classList.contains('qm-invalid'), fieldError('Font size (px)')]).toEqual([true, 'Allowed: 6 to 48']);
    type(size, '18');
    expect([size.classList.contains('qm-invalid'), fieldError('Font size (px)')]).toEqual([false, null]);
    type(displayControl('Divider thickness (px)'), '0');
    expect(fieldError('Divider thickness (px)')).toBe('Allowed: 1 to 8');
    const hex = $$('.qm-hex', panel('display'))[0] as HTMLInputElement;
    type(hex, '#abc', 'change');
    expect([hex.classList.contains('qm-invalid'), fieldError('Background')]).toEqual([true, 'Use # and six hex digits, such as #4ce675']);
    type(hex, '#ABCDEF', 'change');
    expect([hex.classList.contains('qm-invalid'), fieldError('Background'), settings.display.bg]).toEqual([false, null, '#abcdef']);
  });
});

describe('terminal info', () => {
  const lines = (): string[] => texts($$('.qm-prompt-preview > div'));
  const toggle = (label: string): void =>
    $$('.qm-toggle-row', panel('info'))
      .find((r) => r.querySelector('.qm-toggle-label')?.textContent === label)!
      .querySelector<HTMLInputElement>('input')!
      .click();

  test('the preview follows the switches; all off leaves the frame alone', () => {
    win.open('info');
    expect(lines()).toEqual(['┌─[user@host]─[~/projects/.../mobile-app]─[main]', '└──╼ $']);
    toggle('Computer name');
    toggle('Clock');
    toggle('Exit status');
    expect(lines()[0]).toBe('┌─[user]─[~/projects/.../mobile-app]─[main]─[14:22:07]─[✗ 1]');
    for (const label of ['User', 'Working directory', 'Git branch', 'Clock', 'Exit status']) toggle(label);
    expect(lines()).toEqual(['┌', '└──╼ $']);
    expect(changes).toHaveLength(8);
    expect(settings.promptInfo).toMatchObject({ user: false, host: false, dir: false, branch: false, time: false, exitStatus: false });
    toggle('Computer name');
    expect(lines()[0]).toBe('┌─[host]');
  });

  test('directory detail: full path, last segments, the count field', () => {
    win.open('info');
    const [full, last] = $$('.qm-choice .qm-chip', panel('info'));
    const count = $<HTMLInputElement>('.qm-seg-count');
    expect(panel('info').querySelector('.qm-field .qm-hint')?.textContent).toBe('~/projects/project-x/mobile-app → mobile-app at 1 segment');
    expect([count.value, count.disabled, full.className, last.className]).toEqual(['2', true, 'qm-chip active', 'qm-chip']);

    last.click();
    expect([settings.promptInfo.dirSegments, count.disabled, full.className, last.className]).toEqual([2, false, 'qm-chip', 'qm-chip active']);
    expect(lines()[0]).toContain('─[project-x/mobile-app]');

    for (const [text, dirSegments, shown] of [
      ['3', 3, 'projects/project-x/mobile-app'],
      ['1', 1, 'mobile-app'],
      ['4', 4, '~/projects/project-x/mobile-app'],
      ['2.5', 4, '~/projects/project-x/mobile-app'],
      ['10', 4, '~/projects/project-x/mobile-app'],
      ['', 4, '~/projects/project-x/mobile-app'],
    ] as const) {
      type(count, text);
      expect([count.value, settings.promptInfo.dirSegments], text).toEqual([text, dirSegments]);
      expect(lines()[0]).toContain(`─[${shown}]`);
    }
    full.click();
    expect([settings.promptInfo.dirSegments, count.disabled]).toEqual([0, true]);
    // The count field held nothing: "Last segments" offers 2.
    last.click();
    expect([settings.promptInfo.dirSegments, count.value]).toEqual([2, '2']);
    expect(changes).toHaveLength(6);
  });
});

describe('banner', () => {
  test('typing, the sample and clearing', () => {
    settings.banner = 'old text';
    win.open('banner');
    const area = $<HTMLTextAreaElement>('.qm-textarea');
    expect([area.value, area.rows, area.placeholder]).toEqual(['old text', 8, 'Welcome to Quillmere 🦜']);
    expect($('.qm-section.active .qm-note').textContent).toContain('Use \\e[1;32m…\\e[0m for colour.');
    type(area, 'hi');
    clickText(panel('banner'), '.qm-btn', 'Insert sample');
    expect(area.value).toBe(bannerSample);
    expect(settings.banner).toBe(bannerSample);
    clickText(panel('banner'), '.qm-btn', 'Clear');
    expect(changes.map((s) => s.banner)).toEqual(['hi', bannerSample, '']);
  });

  test('the sample: four lines, escapes kept as backslash-e, no final line feed', () => {
    const lines = bannerSample.split('\n');
    expect(lines).toHaveLength(4);
    expect(lines[0]).toBe(`\\e[1;32m+${'-'.repeat(42)}+`);
    expect(lines[2]).toBe(`|   Ctrl+A then ,  opens Settings${' '.repeat(11)}|`);
    expect(lines[3]).toBe(`+${'-'.repeat(42)}+\\e[0m`);
    expect(bannerSample).not.toContain('\x1b');
  });
});
