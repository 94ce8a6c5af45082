// What a new pane's shell starts with: its character grid and the window's shell
// settings. Options left unset are left out, so the core applies its defaults.

import { newCommandKey } from './commandKey';
import type { AppConfig, Settings } from './settings';
import type { AliasOpt, PromptInfoOpt, SpawnOpts } from '../core/types';

/** What a pane reads of its owner's effective configuration. */
export type PaneConfig = Pick<AppConfig, 'fontFamily' | 'fontSize' | 'shell' | 'prompt' | 'promptStyle'>;

export interface PaneCreateOptions {
  cwd?: string;
  aliases?: AliasOpt[];
  promptInfo?: PromptInfoOpt;
  banner?: string;
}

/** The options a window gives each new pane's shell from its settings. */
export function paneCreateOptions(settings: Settings, cwd: string | null | undefined): PaneCreateOptions {
  return { cwd: cwd ?? undefined, aliases: settings.aliases, banner: settings.banner, promptInfo: settings.promptInfo };
}

/** The spawn request of a new pane's shell, with a fresh command key of its own. */
export function spawnOptions(config: PaneConfig, options: PaneCreateOptions, cols: number, rows: number): SpawnOpts {
  const opts: SpawnOpts = { cols, rows, commandKey: newCommandKey() };
  const optional: Partial<SpawnOpts> = {
    cwd: options.cwd,
    shell: config.shell,
    prompt: config.prompt,
    promptStyle: config.promptStyle,
    aliases: options.aliases,
    promptInfo: options.promptInfo,
    banner: options.banner,
  };
  for (const [key, value] of Object.entries(optional)) {
    if (value !== undefined && value !== null) (opts as Record<string, unknown>)[key] = value;
  }
  return opts;
}
