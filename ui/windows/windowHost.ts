// The window helpers: what the window controllers ask of the host's windows
// (this window's label, its close request, destroying it, opening further
// windows, finding and closing one by label, the yes/no question), and the two
// helpers both controllers share, `openMainWindow` and `closeCurrentWindow`.

import { confirm } from '../host/dialog';
import { getCurrentWindow, WebviewWindow } from '../host/window';

export interface WindowOptions {
  /** A page of the application with its query string, such as "index.html?cwd=%2Ftmp". */
  url: string;
  title: string;
  /** Logical pixels. */
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
}

/** The close request of this window; a handler that prevents it keeps the window. */
export interface CloseRequest {
  preventDefault(): void;
}

export interface WindowHost {
  /** The label of the window this page runs in. */
  label(): string;
  /** Resolves once the window exists; rejects with the host's reason. */
  createWindow(label: string, options: WindowOptions): Promise<void>;
  windowExists(label: string): Promise<boolean>;
  /** Asks another window to close: its page may keep it. */
  closeWindow(label: string): Promise<void>;
  /** Ends this window without raising its close request. */
  destroyCurrent(): Promise<void>;
  /** Raises this window's close request. */
  closeCurrent(): Promise<void>;
  /** Unless the handler prevents it, the window goes once the handler has finished. */
  onCloseRequested(handler: (request: CloseRequest) => void | Promise<void>): Promise<unknown>;
  /** A yes/no question modal to this window; true only for yes. */
  confirm(message: string): Promise<boolean>;
}

/** The host's windows as this page reaches them. */
export const pageWindowHost: WindowHost = {
  label: () => getCurrentWindow().label,
  async createWindow(label, options) {
    await WebviewWindow.create(label, options);
  },
  async windowExists(label) {
    return (await WebviewWindow.getByLabel(label)) !== null;
  },
  closeWindow: (label) => new WebviewWindow(label).close(),
  destroyCurrent: () => getCurrentWindow().destroy(),
  closeCurrent: () => getCurrentWindow().close(),
  onCloseRequested: (handler) => getCurrentWindow().onCloseRequested(handler),
  confirm,
};

/** The options of every further main window: those of the first one. */
export const newWindowDefaults: Readonly<Omit<WindowOptions, 'url'>> = Object.freeze({
  title: 'Quillmere',
  width: 1024,
  height: 680,
  minWidth: 480,
  minHeight: 320,
});

// Labels made by this page; the time alone would repeat within a millisecond.
let windowLabelCounter = 0;

/** The next label of a further main window: "qm-win-", the time in base 36, "-", the counter. */
export function nextMainWindowLabel(now: number = Date.now()): string {
  const label = `qm-win-${now.toString(36)}-${windowLabelCounter}`;
  windowLabelCounter += 1;
  return label;
}

/** Opens a further main window whose first pane starts in cwd (none: the home folder). */
export async function openMainWindow(cwd?: string | null, host: WindowHost = pageWindowHost): Promise<void> {
  const label = nextMainWindowLabel();
  const url = typeof cwd === 'string' && cwd !== '' ? `index.html?cwd=${encodeURIComponent(cwd)}` : 'index.html';
  try {
    await host.createWindow(label, { url, ...newWindowDefaults });
  } catch (e) {
    throw new Error(e instanceof Error ? e.message : String(e));
  }
}

/** Makes this window go: destroyed, else asked to close. Never fails. */
export async function closeCurrentWindow(host: WindowHost = pageWindowHost): Promise<void> {
  try {
    await host.destroyCurrent();
  } catch {
    try {
      await host.closeCurrent();
    } catch {
      // Nothing more this page can do.
    }
  }
}
