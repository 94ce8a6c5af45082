// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import {
  defaultConfig,
  defaultSettings,
  loadSettings,
  mergeRemoteSettings,
  remoteConfigOf,
  saveSettings,
  settingsStorageKey,
  validAliases,
  validDirSegments,
  validPort,
  type SettingsStorage,
} from './settings';
import { palettePresets } from './palettes';

function storageWith(text: string | null): SettingsStorage & { writes: string[] } {
  const writes: string[] = [];
  return {
    writes,
    getItem: (key) => (key === settingsStorageKey ? text : null),
    setItem: (_key, value) => void writes.push(value),
  };
}

const load = (stored: unknown) => loadSettings(storageWith(typeof stored === 'string' ? stored : JSON.stringify(stored)));

/**
 * The checks the core applies to "promptInfo" in spawn options (object form): the six
 * switches are required booleans, "dirSegments" an optional integer 0 to 255, other keys
 * ignored. Returns the rejection text, or null when the record passes.
 */
function coreRejectsPromptInfo(value: unknown): string | null {
  const text = JSON.stringify(value);
  const parsed = JSON.parse(text) as Record<string, unknown>;
  for (const key of ['user', 'host', 'dir', 'branch', 'time', 'exitStatus']) {
    if (!(key in parsed)) return `missing field \`${key}\``;
    if (typeof parsed[key] !== 'boolean') return `invalid type for ${key}`;
  }
  if ('dirSegments' in parsed) {
    const raw = /"dirSegments":([^,}]*)/.exec(text)?.[1] ?? '';
    if (!/^\d+$/.test(raw) || Number(raw) > 255) return `invalid dirSegments ${raw}`;
  }
  return null;
}

describe('defaults', () => {
  it('builds the built-in configuration fresh each call', () => {
    const a = defaultConfig();
    expect(a).toEqual({
      prompt: '{user} @ {cwd} $ ',
      promptStyle: 'parrot',
      prefix: 'C-a',
      fontFamily: 'ui-monospace, "SF Mono", "JetBrains Mono", "Cascadia Code", Menlo, Consolas, monospace',
      fontSize: 14,
      resizeStep: 0.03,
      keybindings: {},
    });
    expect('shell' in a).toBe(false);
    a.keybindings.q = 'x';
    expect(defaultConfig().keybindings).toEqual({});
  });

  it('starts the display on the first preset', () => {
    const { display } = defaultSettings();
    const { fontFamily, fontSize, dividerSize, ...colors } = display;
    expect(colors).toEqual(palettePresets[0].colors);
    expect([fontFamily, fontSize, dividerSize]).toEqual([defaultConfig().fontFamily, 14, 2]);
    expect(palettePresets.map((p) => p.name)).toEqual(['Parrot', 'Midnight', 'Carbon', 'Matrix']);
  });
});

describe('loadSettings', () => {
  it.each([
    ['nothing stored', null],
    ['an empty text', ''],
    ['null', 'null'],
    ['a number', '42'],
    ['a list', '[]'],
    ['a string', '"x"'],
    ['broken JSON', '{"display": {'],
  ])('gives the full defaults for %s', (_name, text) => {
    expect(loadSettings(storageWith(text))).toEqual(defaultSettings());
  });

  it('gives the defaults when reading the storage fails', () => {
    const throwing: SettingsStorage = {
      getItem: () => {
        throw new Error('SecurityError');
      },
      setItem: () => undefined,
    };
    expect(loadSettings(throwing)).toEqual(defaultSettings());
  });

  it('merges a partial display section and carries unknown members', () => {
    const s = load({ display: { fontSize: 18, extra: 'kept' } });
    expect(s.display).toEqual({ ...defaultSettings().display, fontSize: 18, extra: 'kept' });
    expect({ ...s, display: undefined }).toEqual({ ...defaultSettings(), display: undefined });
  });

  it.each([
    [12, 9],
    [-3, 0],
    [2.7, 2],
    ['3', 3],
    [null, 0],
    ['many', 0],
  ])('reads a stored dirSegments %j as %j', (stored, expected) => {
    expect(load({ promptInfo: { dirSegments: stored } }).promptInfo.dirSegments).toBe(expected);
  });

  it('falls back to the default for prompt switches that are not booleans', () => {
    const s = load({ promptInfo: { user: 'yes', time: 1, host: false, branch: null, dir: true } });
    expect(s.promptInfo).toEqual({
      user: true,
      host: false,
      dir: true,
      branch: true,
      time: false,
      exitStatus: false,
      dirSegments: 0,
    });
    expect(coreRejectsPromptInfo(s.promptInfo)).toBeNull();
  });

  it('always yields prompt switches that the core accepts', () => {
    for (const promptInfo of [{}, [], 'x', null, { user: [], exitStatus: {}, dirSegments: 1e9 }]) {
      expect(coreRejectsPromptInfo(load({ promptInfo }).promptInfo)).toBeNull();
    }
    // The checker itself rejects what the core rejects.
    expect(coreRejectsPromptInfo({ ...defaultSettings().promptInfo, time: 1 })).not.toBeNull();
  });

  it('keeps a stored "__proto__" member from touching the prototype', () => {
    const s = loadSettings(storageWith('{"promptInfo": {"__proto__": {"polluted": true}}, "display": {"__proto__": {"polluted": true}}}'));
    expect(Object.getPrototypeOf(s.promptInfo)).toBe(Object.prototype);
    expect(Object.getPrototypeOf(s.display)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('keeps only well-formed aliases, with only their two members', () => {
    const s = load({
      aliases: [{ name: 'll', command: 'ls -l', extra: 1 }, { name: 'broken' }, 'gs', null, { name: 'g', command: 'git' }],
    });
    expect(s.aliases).toEqual([
      { name: 'll', command: 'ls -l' },
      { name: 'g', command: 'git' },
    ]);
    for (const aliases of [null, false, 0, '', { name: 'a', command: 'b' }]) expect(load({ aliases }).aliases).toEqual([]);
  });

  it('takes only a string banner', () => {
    expect(load({ banner: 5 }).banner).toBe('');
    expect(load({ banner: 'hello' }).banner).toBe('hello');
  });

  it('repairs the remote section member by member', () => {
    expect(load({ remote: { bind: 'LOOPBACK' } }).remote.bind).toBe('lan');
    expect(load({ remote: { bind: 'loopback' } }).remote.bind).toBe('loopback');
    expect(load({ remote: { enableAtStartup: 'true' } }).remote.enableAtStartup).toBe(false);
    expect(load({ remote: {} }).remote).toEqual({ enableAtStartup: false, bind: 'lan', port: 8765, allowResize: true });
    expect(load({ remote: { allowResize: 1, port: '9000', enableAtStartup: true, other: 1 } }).remote).toEqual({
      enableAtStartup: true,
      bind: 'lan',
      port: 9000,
      allowResize: false,
    });
  });

  it('drops members outside the five sections and never writes', () => {
    const storage = storageWith(JSON.stringify({ banner: 'b', theme: 'dark' }));
    const s = loadSettings(storage);
    expect(Object.keys(s)).toEqual(['display', 'promptInfo', 'aliases', 'banner', 'remote']);
    expect(storage.writes).toEqual([]);
  });

  it('reads and writes the page storage by default', () => {
    localStorage.clear();
    expect(loadSettings()).toEqual(defaultSettings());
    const s = defaultSettings();
    s.banner = 'welcome';
    saveSettings(s);
    expect(JSON.parse(localStorage.getItem('quillmere.settings') ?? '')).toEqual(s);
    expect(loadSettings()).toEqual(s);
  });
});

describe('saveSettings', () => {
  it('writes the whole record', () => {
    const storage = storageWith(null);
    const s = defaultSettings();
    saveSettings(s, storage);
    expect(storage.writes.map((w) => JSON.parse(w))).toEqual([s]);
  });

  it('swallows a refused write', () => {
    const full: SettingsStorage = {
      getItem: () => null,
      setItem: () => {
        throw new DOMException('quota exceeded', 'QuotaExceededError');
      },
    };
    expect(() => saveSettings(defaultSettings(), full)).not.toThrow();
  });
});

describe('converters', () => {
  it.each<[unknown, number]>([
    [0, 0],
    [80, 8765],
    [1023, 8765],
    [1024, 1024],
    [65535, 65535],
    [65536, 8765],
    [-1, 8765],
    ['8080', 8080],
    [' 8080 ', 8080],
    ['', 0],
    ['abc', 8765],
    [8080.9, 8080],
    [null, 0],
    [undefined, 8765],
    [true, 8765],
    [Infinity, 8765],
    [NaN, 8765],
    [Object.create(null), 8765],
    [Symbol('p'), 8765],
  ])('validPort(%s) is %j', (value, expected) => {
    expect(validPort(value)).toBe(expected);
  });

  it.each<[unknown, number]>([
    [Infinity, 0],
    [-Infinity, 0],
    [NaN, 0],
    [0, 0],
    [0.9, 0],
    [1, 1],
    [9, 9],
    [10, 9],
    ['4', 4],
    ['', 0],
    [true, 1],
    [undefined, 0],
  ])('validDirSegments(%s) is %j', (value, expected) => {
    expect(validDirSegments(value)).toBe(expected);
  });

  it('gives an empty alias list for anything but a list', () => {
    expect(validAliases({ name: 'a', command: 'b' })).toEqual([]);
    expect(validAliases(undefined)).toEqual([]);
  });

  it('merges remote settings over any defaults given', () => {
    const defaults = { enableAtStartup: true, bind: 'loopback' as const, port: 9999, allowResize: false };
    expect(mergeRemoteSettings(defaults, 'nonsense')).toEqual(defaults);
    expect(mergeRemoteSettings(defaults, { port: 80 })).toEqual({ ...defaults, port: 8765 });
  });

  it('leaves enableAtStartup out of the server configuration', () => {
    const remote = { enableAtStartup: true, bind: 'loopback' as const, port: 0, allowResize: false };
    expect(remoteConfigOf(remote)).toEqual({ bind: 'loopback', port: 0, allowResize: false });
  });
});
