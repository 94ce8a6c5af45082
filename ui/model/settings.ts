// The page's two configuration records: the built-in `AppConfig` and the user's
// `Settings`, kept as one JSON record in local storage. Every window reads the record
// once when its page starts and writes it whole after every change.

import type { Chord } from './chords';
import { defaultPalette } from './palettes';
import type { AliasOpt, BindMode, PromptInfoOpt, RemoteConfig } from '../core/types';

export interface AppConfig {
  /** Template of the plain prompt style. */
  prompt: string;
  /** Anything other than "plain" selects the framed built-in prompt. */
  promptStyle: string;
  prefix: Chord;
  fontFamily: string;
  fontSize: number;
  /** Share of a split that one resize step moves the divider. */
  resizeStep: number;
  /** Laid over the default prefix bindings. */
  keybindings: Record<Chord, string>;
  /** Absent: the core chooses the shell. */
  shell?: string;
}

export interface DisplaySettings {
  fontFamily: string;
  fontSize: number;
  bg: string;
  fg: string;
  cursor: string;
  accent: string;
  divider: string;
  dividerActive: string;
  dividerSize: number;
}

export interface RemoteSettings {
  enableAtStartup: boolean;
  bind: BindMode;
  port: number;
  allowResize: boolean;
}

export interface Settings {
  display: DisplaySettings;
  promptInfo: PromptInfoOpt;
  aliases: AliasOpt[];
  banner: string;
  remote: RemoteSettings;
}

/** The part of the web storage interface that settings use. */
export interface SettingsStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

// The page's local storage, seen through the two calls settings make so that the
// model needs no document types. Outside a page there is none: reading it fails
// like any unreadable record, and the defaults hold.
const pageStorage = (): SettingsStorage => (globalThis as unknown as { localStorage: SettingsStorage }).localStorage;

export const settingsStorageKey = 'quillmere.settings';
export const defaultRemotePort = 8765;
/** Beyond this many trailing segments the whole path is as short as it gets. */
export const maxDirSegments = 9;
// Ports below this need privileges the program does not have.
const FIRST_UNPRIVILEGED_PORT = 1024;
const MAX_PORT = 65535;

const PROMPT_SWITCHES = ['user', 'host', 'dir', 'branch', 'time', 'exitStatus'] as const;

export function defaultConfig(): AppConfig {
  return {
    prompt: '{user} @ {cwd} $ ',
    promptStyle: 'parrot',
    prefix: 'C-a',
    fontFamily: 'ui-monospace, "SF Mono", "JetBrains Mono", "Cascadia Code", Menlo, Consolas, monospace',
    fontSize: 14,
    resizeStep: 0.03,
    keybindings: {},
  };
}

/** The configuration with the font of the display settings, as the window's panes use it. */
export function withDisplayFont(config: AppConfig, display: DisplaySettings): AppConfig {
  return { ...config, fontFamily: display.fontFamily, fontSize: display.fontSize };
}

export function defaultSettings(): Settings {
  const config = defaultConfig();
  return {
    display: {
      fontFamily: config.fontFamily,
      fontSize: config.fontSize,
      ...defaultPalette,
      dividerSize: 2,
    },
    promptInfo: { user: true, host: true, dir: true, branch: true, time: false, exitStatus: false, dirSegments: 0 },
    aliases: [],
    banner: '',
    remote: { enableAtStartup: false, bind: 'lan', port: defaultRemotePort, allowResize: true },
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** ECMAScript ToNumber, rounded down; anything that cannot convert is NaN. */
function toFlooredNumber(value: unknown): number {
  if (typeof value === 'symbol') return NaN;
  try {
    return Math.floor(Number(value));
  } catch {
    return NaN; // an object without a primitive value
  }
}

export function validPort(value: unknown): number {
  const n = toFlooredNumber(value);
  if (!Number.isFinite(n) || n < 0 || n > MAX_PORT || (n >= 1 && n < FIRST_UNPRIVILEGED_PORT)) {
    return defaultRemotePort;
  }
  return n;
}

export function validDirSegments(value: unknown): number {
  const n = toFlooredNumber(value);
  if (!Number.isFinite(n) || n <= 0) return 0;
  return Math.min(n, maxDirSegments);
}

export function validAliases(value: unknown): AliasOpt[] {
  if (!Array.isArray(value)) return [];
  const aliases: AliasOpt[] = [];
  for (const item of value) {
    if (isRecord(item) && typeof item.name === 'string' && typeof item.command === 'string') {
      aliases.push({ name: item.name, command: item.command });
    }
  }
  return aliases;
}

export function mergeRemoteSettings(defaults: RemoteSettings, stored: unknown): RemoteSettings {
  const merged: Record<string, unknown> = isRecord(stored) ? { ...defaults, ...stored } : { ...defaults };
  return {
    enableAtStartup: merged.enableAtStartup === true,
    bind: merged.bind === 'loopback' ? 'loopback' : 'lan',
    port: validPort(merged.port),
    allowResize: merged.allowResize === true,
  };
}

/**
 * Stored switches that are not booleans fall back to their defaults: the core refuses
 * spawn options with any other type, so one bad value would stop every new pane.
 */
function mergePromptInfo(defaults: PromptInfoOpt, stored: unknown): PromptInfoOpt {
  // Spread, not Object.assign: a stored "__proto__" member stays a plain member.
  const merged: Record<string, unknown> = isRecord(stored) ? { ...defaults, ...stored } : { ...defaults };
  for (const key of PROMPT_SWITCHES) {
    if (typeof merged[key] !== 'boolean') merged[key] = defaults[key];
  }
  merged.dirSegments = validDirSegments(merged.dirSegments);
  return merged as unknown as PromptInfoOpt;
}

function readStored(storage: SettingsStorage | undefined): unknown {
  try {
    const text = (storage ?? pageStorage()).getItem(settingsStorageKey);
    if (text === null || text === '') return undefined;
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The stored record merged over the defaults. Loading never writes: repairs reach storage with the next save. */
export function loadSettings(storage?: SettingsStorage): Settings {
  const d = defaultSettings();
  const stored = readStored(storage);
  if (!isRecord(stored)) return d;
  const storedAliases = stored.aliases;
  return {
    // Display members are taken as stored, unknown ones carried along.
    display: isRecord(stored.display) ? ({ ...d.display, ...stored.display } as DisplaySettings) : d.display,
    promptInfo: mergePromptInfo(d.promptInfo, stored.promptInfo),
    aliases:
      storedAliases === undefined || storedAliases === null || storedAliases === false || storedAliases === 0 || storedAliases === ''
        ? d.aliases
        : validAliases(storedAliases),
    banner: typeof stored.banner === 'string' ? stored.banner : '',
    remote: mergeRemoteSettings(d.remote, stored.remote),
  };
}

/** Writes the whole record. A refused write is ignored: the page keeps its record in memory. */
export function saveSettings(settings: Settings, storage?: SettingsStorage): void {
  try {
    (storage ?? pageStorage()).setItem(settingsStorageKey, JSON.stringify(settings));
  } catch {
    // Storage full or unavailable.
  }
}

export function remoteConfigOf(remote: RemoteSettings): RemoteConfig {
  return { bind: remote.bind, port: remote.port, allowResize: remote.allowResize };
}
