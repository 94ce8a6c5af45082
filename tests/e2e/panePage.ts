// Reading and driving the panes of a window's page: the main window's visible and
// backgrounded panes, or a detached window's one pane, found by id.
import { execFileSync } from 'node:child_process';

import { App, Key, waitFor } from './harness';

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// The page-side look-up every helper below starts from.
const PANE_OF = `
  const paneOf = (id) => {
    const main = window.__qmApp;
    if (main) return main.panes.get(id) ?? main.backgrounded.get(id)?.pane ?? null;
    const detached = window.__qmDetached;
    return detached && detached.paneId === id ? detached.pane : null;
  };`;

export const paneIds = (app: App): Promise<string[]> => app.exec<string[]>('return [...window.__qmApp.panes.keys()]');
export const focusedId = (app: App): Promise<string> => app.exec<string>('return window.__qmApp.layout.focused');
export const backgroundedIds = (app: App): Promise<string[]> => app.exec<string[]>('return [...window.__qmApp.backgrounded.keys()]');

/** The pane's whole buffer, trailing blanks cut; empty when the page has no such pane. */
export const screen = (app: App, id: string): Promise<string[]> =>
  app.exec<string[]>(
    `${PANE_OF}
     const pane = paneOf(arguments[0]);
     if (!pane) return [];
     const b = pane.term.buffer.active;
     const lines = [];
     for (let i = 0; i < b.length; i++) lines.push(b.getLine(i).translateToString(true));
     return lines;`,
    id,
  );

export async function waitScreen(app: App, id: string, pattern: RegExp): Promise<RegExpMatchArray> {
  return waitFor(`${pattern} in ${id}`, async () => {
    for (const line of await screen(app, id)) {
      const m = line.match(pattern);
      if (m) return m;
    }
    return undefined;
  });
}

/** A shell has drawn its prompt once it has reported its folder and the cursor stands after the prompt; gives the folder. */
export const waitPrompt = (app: App, id: string, ms?: number): Promise<string> =>
  waitFor(
    `the prompt of ${id}`,
    () =>
      app
        .exec<string | null>(
          `${PANE_OF}
           const pane = paneOf(arguments[0]);
           return pane && pane.term.buffer.active.cursorX > 0 ? pane.cwd : null;`,
          id,
        )
        .then((c) => c ?? undefined),
    ms,
  );

export async function typeLine(app: App, text: string): Promise<void> {
  await app.type(text);
  await app.chord(Key.Enter);
}

export async function prefix(app: App, ...keys: string[]): Promise<void> {
  await app.chord(Key.Control, 'a');
  await app.chord(...keys);
}

export async function waitPanes(app: App, n: number): Promise<string[]> {
  return waitFor(`${n} panes`, async () => {
    const ids = await paneIds(app);
    return ids.length === n ? ids : undefined;
  });
}

/** The process of a pane's shell, as the shell itself tells it. */
export async function shellPid(app: App, id: string, tag: string): Promise<number> {
  await typeLine(app, `echo ${tag}=$$`);
  return Number((await waitScreen(app, id, new RegExp(`^${tag}=(\\d+)$`)))[1]);
}

export function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Waits for the last line matching the pattern to be followed by another that
// matches it: in cat, a typed line's echo and then cat's copy of it. Gives both.
export async function lineAnswered(app: App, id: string, pattern: RegExp): Promise<string[]> {
  return waitFor(`${pattern} twice in ${id}`, async () => {
    const lines = await screen(app, id);
    for (let at = lines.length - 2; at >= 0; at--) {
      if (pattern.test(lines[at]) && pattern.test(lines[at + 1])) return lines.slice(at, at + 2);
    }
    return undefined;
  });
}

// A child process of the shell running this program, if there is one.
export function child(pid: number, name: string): number | undefined {
  try {
    return Number(execFileSync('pgrep', ['-P', String(pid), '-x', name]).toString().split('\n')[0]);
  } catch {
    return undefined;
  }
}

// Runs a program in the pane and waits until the shell has started it, so what is
// typed next reaches the program and not the shell's line editor.
export async function runProgram(app: App, pid: number, line: string, name: string): Promise<void> {
  await typeLine(app, line);
  await waitFor(`${name} to run`, () => child(pid, name));
}

/** A fresh program with its first pane at its prompt. */
export async function startAtPrompt(opts?: Parameters<typeof App.start>[0]): Promise<{ app: App; pane: string }> {
  const app = await App.start(opts);
  const [pane] = await waitPanes(app, 1);
  await waitPrompt(app, pane, 30_000);
  return { app, pane };
}
