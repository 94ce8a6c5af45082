// What every kind of window has around its terminals, whatever else it holds:
// the key map and the routing of each key through the overlays to it, the
// settings overlay and what a settings change does, the font zoom, the file
// dialog that types a path into the focused terminal, and the shell's own
// commands. Both window controllers are one; each says what differs by what it
// implements and overrides.

import { actionCatalog, runAction, type ActionTarget } from '../model/actions';
import * as native from '../host/nativeCommands';
import { defaultKeymap, Keymap, type Bindings, type KeymapConfig, type KeymapTimers } from '../model/keymap';
import { shellQuotePath } from '../model/paths';
import { saveSettings, withDisplayFont, type AppConfig, type Settings } from '../model/settings';
import type { TerminalPane } from '../core/terminal';
import { applyThemeVars } from '../core/themeVars';
import { SettingsWindow } from '../settings/settingsWindow';
import { runAppCommand, type AppCommandTarget } from './appCommands';
import { zoomedFontSize } from './fontZoom';
import type { PieceFactories, RemoteBridgePiece, SettingsSection, SettingsWindowPiece } from './pieces';

const CTRL_C = new Uint8Array([0x03]);
// How long a "cd" waits for the prompt that follows a Ctrl+C: many times the
// usual few milliseconds, for a prompt that runs git in a large repository.
const PROMPT_WAIT_MS = 3000;

export interface WindowChromeOptions {
  config: AppConfig;
  settings: Settings;
  /** Prefix bindings this kind of window lays over the configured ones. */
  ownBindings?: Bindings;
  keymapTimers?: Partial<KeymapTimers>;
  /** The real settings overlay when absent. */
  settingsWindow?: PieceFactories['settingsWindow'];
  /** The file dialog opens only while there is a terminal to type the path into. */
  fileDialogNeedsPane?: boolean;
}

function swallow(e: KeyboardEvent): void {
  e.preventDefault();
  e.stopPropagation();
}

export abstract class WindowChrome implements ActionTarget, AppCommandTarget {
  settings: Settings;
  fontSize: number;
  readonly config: AppConfig;
  readonly keymap: Keymap;
  readonly settingsWindow: SettingsWindowPiece;
  /** The window's remote bridge; its pairing prompt sees every key first. */
  abstract readonly remote: RemoteBridgePiece;
  private readonly ownBindings: Bindings | undefined;
  private readonly fileDialogNeedsPane: boolean;

  constructor(options: WindowChromeOptions) {
    this.config = options.config;
    this.settings = options.settings;
    this.ownBindings = options.ownBindings;
    this.fileDialogNeedsPane = options.fileDialogNeedsPane ?? false;
    this.fontSize = options.settings.display.fontSize;
    this.keymap = new Keymap(this.keymapConfig(), options.keymapTimers);
    const makeSettingsWindow = options.settingsWindow ?? ((settingsDeps) => new SettingsWindow(settingsDeps));
    this.settingsWindow = makeSettingsWindow({
      getSettings: () => this.settings,
      onChange: (s) => this.onSettingsChanged(s),
      keymap: {
        prefix: this.prefix(),
        prefixBindings: this.keymapConfig().prefixBindings,
        globalBindings: defaultKeymap.globalBindings ?? {},
      },
      actionInfo: actionCatalog,
    });
  }

  abstract focusedPane(): TerminalPane | null;
  /** The panes that display settings and zoom steps reach: the visible ones. */
  protected abstract visiblePanes(): Iterable<TerminalPane>;
  abstract closePane(): void;
  abstract newWindow(): void;

  /**
   * The window's own key layers between the settings overlay and the key map,
   * told whether a prefix is pending; true when one took the key, which then
   * goes no further.
   */
  protected routeKey(_e: KeyboardEvent, _inPrefix: boolean): boolean {
    return false;
  }

  /** True when the window used a doubled prefix itself instead of sending it to the pane. */
  protected takeDoubledPrefix(): boolean {
    return false;
  }

  /** The window's pieces beside its terminals that follow the font size (the editor). */
  protected onFontSize(_px: number): void {}

  private prefix(): string {
    return this.config.prefix || defaultKeymap.prefix;
  }

  keymapConfig(): KeymapConfig {
    return {
      ...defaultKeymap,
      prefix: this.prefix(),
      prefixBindings: { ...defaultKeymap.prefixBindings, ...this.config.keybindings, ...this.ownBindings },
    };
  }

  /** The configuration a new terminal is made with: the font from the display settings. */
  effectiveConfig(): AppConfig {
    return withDisplayFont(this.config, this.settings.display);
  }

  // Every key of the window passes here first (capture phase).
  readonly onKeyDown = (e: KeyboardEvent): void => {
    const remote = this.remote;
    if (remote.isPromptOpen) {
      if (remote.handleKey(e)) swallow(e);
      return;
    }
    if (this.settingsWindow.isOpen) {
      // The overlay's own controls take every other key. Closing gives the
      // focus back to what had it before the overlay opened.
      if (e.key === 'Escape') {
        e.preventDefault();
        this.settingsWindow.close();
      }
      return;
    }
    if (this.routeKey(e, this.keymap.isInPrefix)) {
      swallow(e);
      return;
    }
    const outcome = this.keymap.handleKey({
      key: e.key,
      ctrlKey: e.ctrlKey,
      shiftKey: e.shiftKey,
      altKey: e.altKey,
      metaKey: e.metaKey,
    });
    if (!outcome.handled) return;
    swallow(e);
    if ('sendPrefix' in outcome) {
      if (!this.takeDoubledPrefix()) this.focusedPane()?.sendBytes(this.keymap.prefixBytes());
    } else if ('action' in outcome) {
      runAction(outcome.action, this);
    }
  };

  /** A fresh key map configuration, which also cancels a pending prefix. */
  reloadConfig(): void {
    this.keymap.setConfig(this.keymapConfig());
  }

  openSettings(section?: SettingsSection): void {
    this.settingsWindow.open(section);
  }

  /** An edit in the settings overlay: kept, saved, and applied to the theme and the panes, ending a zoom. */
  onSettingsChanged(settings: Settings): void {
    this.settings = settings;
    saveSettings(settings);
    applyThemeVars(settings.display);
    this.fontSize = settings.display.fontSize;
    this.onFontSize(this.fontSize);
    for (const pane of this.visiblePanes()) pane.applyDisplay(settings.display.fontFamily, settings.display.fontSize);
  }

  zoomIn(): void {
    this.applyFontSize(this.fontSize + 1);
  }

  zoomOut(): void {
    this.applyFontSize(this.fontSize - 1);
  }

  /** Back to the size the display settings hold: the zoom ends, the user's own size stays. */
  zoomReset(): void {
    this.applyFontSize(this.settings.display.fontSize);
  }

  applyFontSize(n: number): void {
    const size = zoomedFontSize(n);
    if (size === undefined || size === this.fontSize) return;
    this.fontSize = size;
    this.onFontSize(size);
    for (const pane of this.visiblePanes()) pane.setFontSize(size);
  }

  /** A terminal made (or brought in) while the window is zoomed takes the zoomed size. */
  fitZoom(pane: TerminalPane): void {
    if (this.fontSize !== this.settings.display.fontSize) pane.setFontSize(this.fontSize);
  }

  /** Focuses the focused terminal and types the text into it. */
  typeIntoFocused(text: string): void {
    const pane = this.focusedPane();
    if (!pane) return;
    pane.focus();
    pane.sendText(text);
  }

  // Types a path as one shell word. A name with control characters types nothing:
  // the terminal would act on them (a carriage return runs the line) before the
  // shell ever saw the quotes.
  typePath(path: string, before = '', after = ''): void {
    const quoted = shellQuotePath(path);
    if (quoted !== null) this.typeIntoFocused(before + quoted + after);
  }

  /**
   * Has the focused shell change to `dir`, and never run anything else: the "cd"
   * goes with Enter only onto a line known to be empty (a prompt drawn, nothing
   * typed since). Text already on the line is thrown away with Ctrl+C first, and
   * the "cd" waits for the prompt that follows; where the line cannot be known
   * empty (a program running, a shell that does not report its prompts), the
   * "cd" is typed without Enter, for the user to look at.
   */
  async changeDir(dir: string): Promise<void> {
    const pane = this.focusedPane();
    const quoted = shellQuotePath(dir);
    if (!pane || quoted === null) return;
    pane.focus();
    if (pane.promptLine.state === 'typed') {
      pane.sendBytes(CTRL_C);
      await pane.promptLine.untilEmpty(PROMPT_WAIT_MS);
    }
    pane.sendText(pane.promptLine.state === 'empty' ? `cd ${quoted}\r` : `cd ${quoted}`);
  }

  /** Asks the core's file dialog for a path and types it. */
  async openFileDialog(): Promise<void> {
    if (this.fileDialogNeedsPane && !this.focusedPane()) return;
    let path: string | null;
    try {
      path = await native.pickFile();
    } catch {
      return;
    }
    if (path) this.typePath(path);
  }

  /** A command the pane's shell sent (OSC 5170). */
  onAppCommand(text: string): void {
    runAppCommand(text, this);
  }
}
