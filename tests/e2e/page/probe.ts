// Bundled into the running page by end-to-end tests of the terminal pane and
// the layout renderer: the real widget, stylesheet and renderer in the real
// webview, with the native pane commands answered here and recorded, so these
// flows can be driven without shells.
import { emptyLayout, type Layout, leafNode, setRatio } from '../../../ui/model/layout';
import { renderLayout } from '../../../ui/core/renderer';
import { TerminalPane, type PaneCommands } from '../../../ui/core/terminal';

type Call = [string, ...unknown[]];

const calls: Call[] = [];
const handlers = new Map<string, (bytes: Uint8Array) => unknown>();
const panes = new Map<string, TerminalPane>();
let nextId = 1;
let layout: Layout | null = null;
let container: HTMLElement | null = null;

const commands: PaneCommands = {
  spawnPty: async (_opts, handler) => {
    const id = `probe-${nextId++}`;
    handlers.set(id, handler);
    calls.push(['spawn', id]);
    return id;
  },
  attachPty: async (id, handler) => {
    handlers.set(id, handler);
    calls.push(['attach', id]);
    return null;
  },
  writePty: async (id, bytes) => {
    calls.push(['write', id, Array.from(bytes)]);
  },
  resizePty: async (id, cols, rows) => {
    calls.push(['resize', id, cols, rows]);
  },
  closePty: async (id) => {
    calls.push(['close', id]);
  },
};

function draw(): void {
  if (!layout || !container) return;
  renderLayout(layout, {
    container,
    panes,
    onRatioChange: (path, ratio) => {
      layout = setRatio(layout!, path, ratio);
      calls.push(['ratio', path, ratio]);
      draw();
    },
  });
}

/** Replaces the window's content with two probe panes side by side; gives their ids. */
async function split(): Promise<string[]> {
  const app = document.getElementById('app')!;
  // The page's own panes (if any) end first, so only the probe's are drawn. The
  // window forgets them before they end, so their exits close nothing.
  const page = window.__qmApp;
  if (page) {
    const owned = [...page.panes.values()];
    page.panes.clear();
    page.layout = emptyLayout();
    for (const pane of owned) await pane.dispose().catch(() => undefined);
  }
  app.replaceChildren();
  container = document.createElement('div');
  container.className = 'layout-root';
  app.append(container);
  const config = { fontFamily: 'monospace', fontSize: 14, prompt: '', promptStyle: 'parrot' };
  const made = [await TerminalPane.create(config, {}, { commands }), await TerminalPane.create(config, {}, { commands })];
  for (const p of made) panes.set(p.id!, p);
  const [a, b] = made.map((p) => p.id!);
  layout = { root: { kind: 'split', orientation: 'row', ratio: 0.5, first: leafNode(a), second: leafNode(b) }, focused: a, zoomed: null };
  window.addEventListener('resize', draw);
  draw();
  return [a, b];
}

/** Feeds text to a pane as its shell's output; resolves when the chunk is settled. */
async function output(id: string, text: string | number[]): Promise<void> {
  const bytes = typeof text === 'string' ? new TextEncoder().encode(text) : new Uint8Array(text);
  await handlers.get(id)!(bytes);
}

function screen(id: string): string[] {
  const b = panes.get(id)!.term.buffer.active;
  const lines: string[] = [];
  for (let i = 0; i < b.length; i++) lines.push(b.getLine(i)!.translateToString(true));
  while (lines.length && lines.at(-1) === '') lines.pop();
  return lines;
}

window.__qmProbe = { calls, panes, split, output, screen, draw };

declare global {
  interface Window {
    __qmProbe?: unknown;
  }
}
