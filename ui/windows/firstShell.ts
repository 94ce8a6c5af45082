// A main window's first shell, started the moment its page runs: the shell reads
// its start-up files while the rest of the window's code loads and the terminal
// widget is built. Output that comes before the widget waits here (and counts as
// in flight until the widget has drawn it); pane exits heard meanwhile are kept
// for the window, whose exit listener this is from the start.

import * as native from '../host/nativeCommands';
import { estimatePaneGrid } from '../core/gridEstimate';
import { withDisplayFont, type AppConfig, type Settings } from '../model/settings';
import { paneCreateOptions, spawnOptions } from '../model/spawnOptions';
import type { StartedShell } from '../core/terminal';

/** The commands the first shell uses. */
export type FirstShellCommands = Pick<typeof native, 'spawnPty' | 'onPtyExit'>;

// The grid a pane has before it can be measured.
const UNMEASURED_GRID = { cols: 80, rows: 24 };

export class FirstShell implements StartedShell {
  readonly cols: number;
  readonly rows: number;
  readonly paneId: Promise<string>;
  readonly commandKey: string;

  private output: ((bytes: Uint8Array) => Promise<void>) | null = null;
  private readonly early: { bytes: Uint8Array; done: () => void }[] = [];
  private onExit: ((paneId: string) => void) | null = null;
  private readonly exits: string[] = [];
  private readonly listening: Promise<native.UnlistenFn>;

  /** Starts the shell of a main window whose page fills `app`, as the window would start its first pane. */
  constructor(app: HTMLElement, config: AppConfig, settings: Settings, cwd: string | null, commands: FirstShellCommands = native) {
    const paneConfig = withDisplayFont(config, settings.display);
    const grid = estimatePaneGrid(app, paneConfig.fontFamily, paneConfig.fontSize) ?? UNMEASURED_GRID;
    this.cols = grid.cols;
    this.rows = grid.rows;
    // Asked for before the spawn, so even a shell that ends at once is heard.
    this.listening = commands.onPtyExit((id) => (this.onExit ? this.onExit(id) : this.exits.push(id)));
    const opts = spawnOptions(paneConfig, paneCreateOptions(settings, cwd), grid.cols, grid.rows);
    this.commandKey = opts.commandKey ?? '';
    this.paneId = commands.spawnPty(opts, (bytes) => this.deliver(bytes));
    // Both outcomes reach the window when it takes the shell over.
    this.listening.catch(() => undefined);
    this.paneId.catch(() => undefined);
  }

  take(onOutput: (bytes: Uint8Array) => Promise<void>): void {
    this.output = onOutput;
    for (const { bytes, done } of this.early.splice(0)) onOutput(bytes).then(done, done);
  }

  /** The window's listener for every pane's exit, from the first shell's start on. */
  onPtyExit(handler: (paneId: string) => void): Promise<native.UnlistenFn> {
    this.onExit = handler;
    for (const id of this.exits.splice(0)) handler(id);
    return this.listening;
  }

  private deliver(bytes: Uint8Array): Promise<void> {
    if (this.output) return this.output(bytes);
    return new Promise((done) => this.early.push({ bytes, done }));
  }
}
