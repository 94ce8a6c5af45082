// The editor panel in the real program: files opened from the shell, their
// languages loaded from the scripts built into the executable, the editor's keys,
// saving, a change made by another program, and the question when the window
// closes over unsaved edits, answered in the native dialog.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { answer } from './dialogs';
import { App, Key, waitFor } from './harness';
import { typeLine, waitPanes, waitPrompt } from './panePage';

interface EditorView {
  open: boolean;
  shown: string;
  focused: boolean;
  tabs: string[];
  active: string | null;
  text: string;
  position: string;
  width: number;
}

const editorView = (app: App): Promise<EditorView> =>
  app.exec<EditorView>(`
    const e = window.__qmApp.editor;
    return {
      open: e.isOpen,
      shown: e.el.style.display,
      focused: e.isFocused,
      tabs: e.tabs.map((t) => t.path),
      active: e.active ? e.active.path : null,
      text: e.view.state.doc.toString(),
      position: e.positionEl.textContent,
      width: e.width,
    };`);

const paneHasFocus = (app: App): Promise<boolean> =>
  app.exec<boolean>(`
    const app = window.__qmApp;
    return app.panes.get(app.layout.focused).el.contains(document.activeElement);`);

describe('the editor panel', () => {
  let app: App;
  let file: (name: string) => string;
  beforeAll(async () => {
    app = await App.start();
    file = (name) => path.join(app.home, name);
    writeFileSync(file('x.py'), 'def f():\n    return 1\n');
    writeFileSync(file('x.lua'), 'local x = 1\n');
    const [id] = await waitPanes(app, 1);
    await waitPrompt(app, id);
  });
  afterAll(async () => {
    await app?.quit();
  });

  // The program reads no front-end file from disk: a language's name in the
  // position line means its script came from the executable.
  test('"quillmere edit" opens a file with its language, loaded on demand; Escape goes back to the pane', async () => {
    await typeLine(app, 'quillmere edit x.py');
    await waitFor('Python', async () => ((await editorView(app)).position.endsWith(' \u00b7 Python') ? true : undefined));
    const view = await editorView(app);
    expect(view).toMatchObject({ open: true, shown: 'flex', focused: true, tabs: [file('x.py')], text: 'def f():\n    return 1\n' });

    await app.chord(Key.Escape);
    await waitFor('the pane to have the focus', () => paneHasFocus(app).then((f) => f || undefined));
    await typeLine(app, 'quillmere edit x.lua');
    await waitFor('Lua', async () => ((await editorView(app)).position.endsWith(' \u00b7 Lua') ? true : undefined));
    expect(await editorView(app)).toMatchObject({ tabs: [file('x.py'), file('x.lua')], active: file('x.lua'), focused: true });
  });

  test('Ctrl+S writes the file; Ctrl+PageDown wraps to the first tab; Ctrl+Alt+Left widens by 40 and stores it; Ctrl+W closes', async () => {
    await app.type('q');
    await app.chord(Key.Control, 's');
    await waitFor('the write', () => (readFileSync(file('x.lua'), 'utf8') === 'qlocal x = 1\n' ? true : undefined));
    await waitFor('the tab to be clean', () => app.exec<boolean>('return window.__qmApp.editor.unsavedCount === 0'));

    await app.chord(Key.Control, Key.PageDown);
    expect((await editorView(app)).active).toBe(file('x.py'));

    const { width } = await editorView(app);
    await app.chord(Key.Control, Key.Alt, Key.ArrowLeft);
    expect((await editorView(app)).width).toBe(width + 40);
    expect(await app.exec<number>('return window.__qmApp.editor.el.getBoundingClientRect().width')).toBe(width + 40);
    expect(await app.exec<string>('return localStorage.getItem("quillmere.editor.width")')).toBe(String(width + 40));

    await app.chord(Key.Control, 'w');
    expect(await editorView(app)).toMatchObject({ tabs: [file('x.lua')], active: file('x.lua') });
  });

  test('a change made by another program to a clean file shows without any action', async () => {
    writeFileSync(file('x.lua'), 'local x = 2 -- from elsewhere\n');
    // The panel looks at the file every 2 s; the bound is ten times that, so a
    // loaded machine cannot trip it while a check that never runs still fails.
    await waitFor(
      'the new text',
      async () => ((await editorView(app)).text === 'local x = 2 -- from elsewhere\n' ? true : undefined),
      20_000,
    );
  });

  test('closing the window over unsaved edits asks; no keeps the window and shows the editor', async () => {
    await app.type('z');
    await waitFor('the tab to be dirty', () => app.exec<boolean>('return window.__qmApp.editor.unsavedCount === 1'));
    await app.exec('window.__qmApp.editor.close()');
    app.wmClose('main');
    await answer(app, 'alt+n');
    await waitFor('the editor', async () => ((await editorView(app)).open ? true : undefined));
    expect(await editorView(app)).toMatchObject({ shown: 'flex', tabs: [file('x.lua')] });
    expect(await app.labels()).toContain('main');
  });
});

test('three spellings of one file, from the shell, open one tab', async () => {
  const app = await App.start();
  try {
    const dir = path.join(app.home, 'dir');
    mkdirSync(dir);
    writeFileSync(path.join(dir, 'g.txt'), 'g\n');
    const [id] = await waitPanes(app, 1);
    await waitPrompt(app, id);
    await typeLine(app, 'cd dir');
    await waitFor('the shell in dir', async () => ((await waitPrompt(app, id)) === dir ? true : undefined));
    for (const spelling of ['g.txt', './g.txt', '../dir/g.txt']) {
      if (!(await paneHasFocus(app))) {
        await app.chord(Key.Escape);
        await waitFor('the pane to have the focus', () => paneHasFocus(app).then((f) => f || undefined));
      }
      await typeLine(app, `quillmere edit ${spelling}`);
      await waitFor(`the editor after ${spelling}`, async () => ((await editorView(app)).focused ? true : undefined));
    }
    const view = await editorView(app);
    expect(view.tabs).toEqual([path.join(dir, 'g.txt')]);
    expect(await app.exec<string[]>('return [...window.__qmApp.editor.tabsEl.children].map((b) => b.firstChild.textContent)')).toEqual(['g.txt']);
  } finally {
    await app.quit();
  }
});
