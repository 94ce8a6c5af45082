// Windows as the page sees them: the current one, others by label, opening a
// new one, and the close request a page may veto.
import { currentWindowLabel, invoke, listen, type UnlistenFn } from './client';

// The host sends this to a page that listens when its window is asked to close
// (its close button, or a close call from any page).
const CLOSE_REQUESTED = 'host://close-requested';

export interface WindowOptions {
  // A page of the application, relative to its files ("index.html?cwd=...").
  url?: string;
  title?: string;
  // Logical pixels.
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
}

export class CloseRequestedEvent {
  private prevented = false;

  // Keeps the window open; the page then closes it itself when it is ready.
  preventDefault(): void {
    this.prevented = true;
  }

  isPreventDefault(): boolean {
    return this.prevented;
  }
}

export class WebviewWindow {
  constructor(readonly label: string) {}

  // Opens a window showing `options.url`; resolves once the host created it and
  // rejects with the host's reason when it refused (a label in use or malformed,
  // a URL outside the application).
  static async create(label: string, options: WindowOptions = {}): Promise<WebviewWindow> {
    await invoke('plugin:webview|create_webview_window', { options: { ...options, label } });
    return new WebviewWindow(label);
  }

  // The window with this label, or null when there is none.
  static async getByLabel(label: string): Promise<WebviewWindow | null> {
    const labels = await invoke<string[]>('plugin:window|get_all_windows');
    return labels.includes(label) ? new WebviewWindow(label) : null;
  }

  // Asks the window to close: its page's close-request handler may veto;
  // otherwise the host destroys the window.
  close(): Promise<void> {
    return invoke('plugin:window|close', { label: this.label });
  }

  // Destroys the window at once; its close-request handler does not run.
  destroy(): Promise<void> {
    return invoke('plugin:window|destroy', { label: this.label });
  }

  setFocus(): Promise<void> {
    return invoke('plugin:window|set_focus', { label: this.label });
  }

  title(): Promise<string> {
    return invoke('plugin:window|title', { label: this.label });
  }

  // Runs `handler` when this window (which must be the current one) is asked to
  // close. Unless the handler calls preventDefault(), the window is destroyed
  // once it has finished.
  async onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    if (this.label !== currentWindowLabel()) throw 'a page can only listen for its own window being closed';
    return listen(CLOSE_REQUESTED, async () => {
      const event = new CloseRequestedEvent();
      try {
        await handler(event);
      } catch (e) {
        console.error('close-request handler failed', e);
      }
      if (!event.isPreventDefault()) await this.destroy();
    });
  }
}

export function getCurrentWindow(): WebviewWindow {
  return new WebviewWindow(currentWindowLabel());
}

export async function getAllWindows(): Promise<WebviewWindow[]> {
  const labels = await invoke<string[]>('plugin:window|get_all_windows');
  return labels.map((label) => new WebviewWindow(label));
}
