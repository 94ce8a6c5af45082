// @vitest-environment jsdom
import { redo, undo } from '@codemirror/commands';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';

import type { FileStamp } from '../core/types';
import { FakeHost } from '../host/fakeHost';
import { Editor } from './editor';

// A real editor view in jsdom: slow on a busy machine, well under this when idle.
vi.setConfig({ testTimeout: 30_000 });

// jsdom lays nothing out; CodeMirror measures anyway.
beforeAll(() => {
  const rects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
  Range.prototype.getClientRects = rects;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
  Element.prototype.scrollIntoView = () => undefined;
});

/** "." and ".." resolved, as the core's canonical path would be without links. */
function canonicalOf(path: string): string {
  const out: string[] = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') out.pop();
    else out.push(part);
  }
  return `/${out.join('/')}`;
}

// The files the fake core serves. Every write gives a new stamp; a request can be
// held, so its answer arrives late.
class Disk {
  files = new Map<string, { content: string; stamp: FileStamp }>();
  private clock = 1000;
  private held = new Map<string, (() => void)[]>();
  private holding = new Set<string>();
  confirmAnswers: boolean[] = [];
  questions: string[] = [];

  put(path: string, content: string): void {
    this.files.set(path, { content, stamp: { modifiedMs: this.clock++, size: content.length } });
  }

  /** The next requests of `cmd` wait until `release`. */
  hold(cmd: string): void {
    this.holding.add(cmd);
  }

  async release(cmd: string): Promise<void> {
    this.holding.delete(cmd);
    for (const go of this.held.get(cmd)?.splice(0) ?? []) go();
    await settle();
  }

  pending(cmd: string): number {
    return this.held.get(cmd)?.length ?? 0;
  }

  /** Answered from the disk as it is when asked; a held answer arrives when released. */
  async answer(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const result = this.serve(cmd, args);
    if (this.holding.has(cmd)) {
      await new Promise<void>((go) => {
        const queue = this.held.get(cmd) ?? [];
        queue.push(go);
        this.held.set(cmd, queue);
      });
    }
    return result;
  }

  private serve(cmd: string, args: Record<string, unknown>): unknown {
    const path = args.path as string;
    // Files are kept under their canonical paths, as the core answers them.
    const canonical = typeof path === 'string' ? canonicalOf(path) : '';
    const file = this.files.get(canonical);
    switch (cmd) {
      case 'read_text_file':
        if (path.endsWith('big.txt')) return { reject: 'too large (12 MB, the limit is 8 MB)' };
        return file ? { path, content: file.content, stamp: file.stamp, canonical } : { reject: 'io error: No such file or directory' };
      case 'file_stamp':
        return file?.stamp ?? null;
      case 'write_text_file': {
        const expected = args.expected as FileStamp | null;
        if (expected && (!file || file.stamp.modifiedMs !== expected.modifiedMs || file.stamp.size !== expected.size)) return null;
        this.put(canonical, args.content as string);
        return this.files.get(canonical)!.stamp;
      }
      case 'plugin:dialog|confirm':
        this.questions.push(args.message as string);
        return this.confirmAnswers.shift() ?? false;
    }
    return null;
  }
}

const settle = async (): Promise<void> => {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
};

let host: FakeHost;
let disk: Disk;
let editor: Editor;
let calls: string[];

beforeEach(() => {
  document.body.innerHTML = '';
  localStorage.clear();
  disk = new Disk();
  host = new FakeHost().install();
  host.answer = (cmd, args) => disk.answer(cmd, args);
  calls = [];
  editor = new Editor({ onLeave: () => calls.push('leave'), onResize: () => calls.push('resize') });
  document.body.append(editor.el);
});

afterEach(() => {
  editor.close();
  vi.useRealTimers();
});

const status = (): string => editor.statusEl.textContent ?? '';
const text = (): string => editor.view.state.doc.toString();
const type = (insert: string, at = 0): void => editor.view.dispatch({ changes: { from: at, insert } });
const tabTexts = (): string[] => [...editor.tabsEl.children].map((b) => b.firstChild?.textContent ?? '');
const writes = (): Record<string, unknown>[] => host.calls('write_text_file');

async function open(path: string, content?: string): Promise<void> {
  if (content !== undefined) disk.put(path, content);
  await editor.openFile(path);
  await settle();
}

describe('opening', () => {
  test('a file opens in a tab, shows the panel and its path; the same path again only activates it', async () => {
    await open('/w/a.txt', 'one\ntwo\n');
    expect([editor.isOpen, editor.hasFiles, text(), status()]).toEqual([true, true, 'one\ntwo\n', '/w/a.txt']);
    expect(editor.el.style.display).toBe('flex');
    expect(editor.emptyEl.style.display).toBe('none');
    expect(editor.positionEl.textContent).toBe('Ln 1, Col 1 \u00b7 LF');
    await open('/w/b.txt', 'b');
    await open('/w/a.txt');
    expect(editor.tabs.map((t) => t.path)).toEqual(['/w/a.txt', '/w/b.txt']);
    expect(editor.active?.path).toBe('/w/a.txt');
  });

  test('every spelling of one file activates its one tab, which keeps the path it was opened by', async () => {
    await open('/w/g.txt', 'g');
    for (const spelling of ['/w/./g.txt', '/w/sub/../g.txt', '/w//g.txt']) await open(spelling);
    expect(editor.tabs.map((t) => [t.path, t.canonical])).toEqual([['/w/g.txt', '/w/g.txt']]);
    expect(tabTexts()).toEqual(['g.txt']);
  });

  test('a file that cannot be read leaves a notice with its base name and opens no tab', async () => {
    await open('/w/big.txt');
    expect(status()).toBe('big.txt: too large (12 MB, the limit is 8 MB)');
    expect([editor.isOpen, editor.hasFiles]).toEqual([true, false]);
    expect(editor.emptyEl.style.display).toBe('');
  });

  test('tabs sharing a base name show two segments until one closes', async () => {
    await open('/src/a/index.txt', 'a');
    await open('/src/other.txt', 'o');
    await open('/src/b/index.txt', 'b');
    expect(tabTexts()).toEqual(['a/index.txt', 'other.txt', 'b/index.txt']);
    await editor.closeTab(editor.tabs[2]);
    expect(tabTexts()).toEqual(['index.txt', 'other.txt']);
  });

  test('a language is found by name and shown; an unknown one stays plain', async () => {
    await open('/w/BUILD', 'x = 1\n');
    await vi.waitFor(() => expect(editor.positionEl.textContent).toBe('Ln 1, Col 1 \u00b7 LF \u00b7 Python'), { timeout: 20_000 });
    await open('/w/notes.unknownext', 'x');
    await settle();
    expect(editor.positionEl.textContent).toBe('Ln 1, Col 1 \u00b7 LF');
  });
});

describe('closing tabs', () => {
  test('closing the active middle tab activates the one after it; the last tab hides the panel and leaves', async () => {
    for (const n of ['a', 'b', 'c']) await open(`/w/${n}`, n);
    editor.activate(editor.tabs[1]);
    await editor.closeTab(editor.tabs[1]);
    expect(editor.active?.path).toBe('/w/c');
    await editor.closeTab(editor.tabs[0]);
    expect(editor.active?.path).toBe('/w/c');
    calls = [];
    await editor.closeTab(editor.tabs[0]);
    expect([editor.isOpen, editor.hasFiles, text(), calls]).toEqual([false, false, '', ['resize', 'leave']]);
    expect(editor.el.style.display).toBe('none');
  });

  test('a dirty tab asks; no keeps it and its edits, yes discards', async () => {
    await open('/w/a.txt', 'a');
    type('x');
    expect([editor.unsavedCount, tabTexts()]).toEqual([1, ['\u25cf a.txt']]);
    await editor.closeTab(editor.active!);
    expect(disk.questions).toEqual(['Discard unsaved changes to a.txt?']);
    expect([editor.hasFiles, text()]).toEqual([true, 'xa']);
    disk.confirmAnswers = [true];
    await editor.closeTab(editor.active!);
    expect(editor.hasFiles).toBe(false);
  });

  test('a middle click on a tab closes it; a plain click activates it', async () => {
    await open('/w/a', 'a');
    await open('/w/b', 'b');
    const [a, b] = [...editor.tabsEl.children];
    a.dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true }));
    expect(editor.active?.path).toBe('/w/a');
    editor.tabsEl.children[1].dispatchEvent(new MouseEvent('mousedown', { button: 1, bubbles: true }));
    await settle();
    expect(editor.tabs.map((t) => t.path)).toEqual(['/w/a']);
    expect(b.isConnected).toBe(false);
  });
});

describe('saving', () => {
  test('CRLF and a BOM survive an edit and a save, which sends the stamp the file was read with', async () => {
    await open('/w/win.txt', '\uFEFFa\r\nb\r\n');
    const read = disk.files.get('/w/win.txt')!.stamp;
    type('x', 1);
    await editor.save();
    expect(writes()).toEqual([{ path: '/w/win.txt', content: '\uFEFFax\r\nb\r\n', expected: read }]);
    expect(status()).toBe('saved');
    expect(editor.unsavedCount).toBe(0);
    expect(editor.active?.stamp).toEqual(disk.files.get('/w/win.txt')!.stamp);
  });

  test('typing while the write is under way leaves the tab dirty after "saved"', async () => {
    await open('/w/a.txt', 'a');
    type('1');
    disk.hold('write_text_file');
    const saving = editor.save();
    await settle();
    type('2');
    await disk.release('write_text_file');
    await saving;
    expect(status()).toBe('saved');
    expect(disk.files.get('/w/a.txt')!.content).toBe('1a');
    expect([text(), editor.active?.dirty]).toEqual(['21a', true]);
  });

  test('a conflict asks: no keeps the tab dirty, yes writes without a stamp', async () => {
    await open('/w/a.txt', 'a');
    type('mine ');
    disk.put('/w/a.txt', 'theirs');
    await editor.save();
    expect(disk.questions).toEqual(['a.txt changed on disk. Overwrite it?']);
    expect([status(), editor.active?.dirty, disk.files.get('/w/a.txt')!.content]).toEqual(['not saved', true, 'theirs']);

    disk.confirmAnswers = [true];
    await editor.save();
    expect(writes().map((w) => w.expected)).toEqual([expect.anything(), expect.anything(), null]);
    expect([status(), editor.active?.dirty, disk.files.get('/w/a.txt')!.content]).toEqual(['saved', false, 'mine a']);
  });

  test('a file deleted on disk is flagged and written again only after the overwrite question', async () => {
    await open('/w/a.txt', 'a');
    disk.files.delete('/w/a.txt');
    await editor.check(editor.active!);
    expect(status()).toBe('deleted on disk');
    expect(editor.statusEl.classList.contains('warning')).toBe(true);
    disk.confirmAnswers = [true];
    await editor.save();
    expect(disk.questions).toEqual(['a.txt changed on disk. Overwrite it?']);
    expect(disk.files.get('/w/a.txt')!.content).toBe('a');
  });

  test('a failed write says why and keeps the tab dirty', async () => {
    await open('/w/a.txt', 'a');
    type('x');
    host.answer = (cmd, args) => (cmd === 'write_text_file' ? { reject: 'io error: Permission denied' } : disk.answer(cmd, args));
    const stamp = editor.active!.stamp;
    await editor.save();
    expect([status(), editor.active?.dirty, editor.active?.stamp]).toEqual(['not saved: io error: Permission denied', true, stamp]);
  });

  test('a check answered while the overwrite question is open changes nothing', async () => {
    await open('/w/a.txt', 'a');
    disk.put('/w/a.txt', 'theirs');
    disk.hold('file_stamp');
    const checking = editor.check(editor.active!); // started before the save
    disk.hold('plugin:dialog|confirm');
    disk.confirmAnswers = [false];
    const saving = editor.save();
    await settle();
    expect(disk.pending('plugin:dialog|confirm')).toBe(1);
    await disk.release('file_stamp');
    await checking;
    expect([editor.active?.warning, text(), host.calls('read_text_file')]).toEqual([null, 'a', [{ path: '/w/a.txt' }]]);
    await disk.release('plugin:dialog|confirm');
    await saving;
    expect(status()).toBe('not saved');
  });
});

describe('changes on disk', () => {
  test('a clean tab takes the new text in one check, the cursor stays with its text, and undo keeps the reload', async () => {
    await open('/w/a.txt', 'head\nbody\ntail\n');
    editor.view.dispatch({ selection: { anchor: 12 } }); // in "tail"
    disk.put('/w/a.txt', 'head\nnew body\ntail\n');
    await editor.check(editor.active!);
    expect(text()).toBe('head\nnew body\ntail\n');
    expect(editor.view.state.selection.main.head).toBe(16);
    expect([editor.active?.dirty, editor.active?.stamp]).toEqual([false, disk.files.get('/w/a.txt')!.stamp]);
    undo(editor.view);
    redo(editor.view);
    expect(text()).toBe('head\nnew body\ntail\n');
  });

  test('a reload keeps the edit history before it: undo of an earlier save-less edit still works', async () => {
    await open('/w/a.txt', 'abc');
    type('X', 3);
    await editor.save();
    disk.put('/w/a.txt', 'Zabc' + 'X');
    await editor.check(editor.active!);
    expect(text()).toBe('ZabcX');
    undo(editor.view);
    expect(text()).toBe('Zabc');
  });

  test('a dirty tab is flagged "changed on disk"; an equal stamp clears the warning', async () => {
    await open('/w/a.txt', 'a');
    type('x');
    const before = disk.files.get('/w/a.txt')!;
    disk.put('/w/a.txt', 'other');
    await editor.check(editor.active!);
    expect([status(), text()]).toEqual(['changed on disk', 'xa']);
    disk.files.set('/w/a.txt', before);
    await editor.check(editor.active!);
    expect(status()).toBe('/w/a.txt');
  });

  test('a stamp that comes back after a save replaced the tab\'s is dropped', async () => {
    await open('/w/a.txt', 'a');
    disk.put('/w/a.txt', 'theirs');
    disk.hold('file_stamp');
    const checking = editor.check(editor.active!); // will answer with the stamp of "theirs"
    await settle();
    disk.confirmAnswers = [true];
    await editor.save();
    type('x');
    await disk.release('file_stamp');
    await checking;
    expect([editor.active?.warning, text()]).toEqual([null, 'xa']);
  });

  test('a reload whose tab was edited meanwhile is dropped', async () => {
    await open('/w/a.txt', 'one');
    disk.put('/w/a.txt', 'two');
    disk.hold('read_text_file');
    const checking = editor.check(editor.active!);
    await settle();
    type('x');
    await disk.release('read_text_file');
    await checking;
    expect([text(), editor.active?.dirty]).toEqual(['xone', true]);
  });

  test('a failed reload shows its text as the warning and keeps the text', async () => {
    await open('/w/a.txt', 'a');
    disk.put('/w/a.txt', 'b');
    host.answer = (cmd, args) => (cmd === 'read_text_file' ? { reject: 'binary file' } : disk.answer(cmd, args));
    await editor.check(editor.active!);
    expect([status(), text()]).toEqual(['binary file', 'a']);
  });

  test('the periodic check runs only while the panel is shown and the page visible; showing checks at once', async () => {
    vi.useFakeTimers();
    await editor.openFile((disk.put('/w/a.txt', 'a'), '/w/a.txt'));
    await vi.advanceTimersByTimeAsync(0);
    const stamps = (): number => host.calls('file_stamp').length;
    const atOpen = stamps();
    await vi.advanceTimersByTimeAsync(2000);
    expect(stamps()).toBe(atOpen + 1);

    const hidden = vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
    await vi.advanceTimersByTimeAsync(4000);
    expect(stamps()).toBe(atOpen + 1);
    hidden.mockRestore();

    editor.close();
    await vi.advanceTimersByTimeAsync(6000);
    expect(stamps()).toBe(atOpen + 1);
    editor.open();
    await vi.advanceTimersByTimeAsync(0);
    expect(stamps()).toBe(atOpen + 2);
  });
});

describe('keys', () => {
  const press = (key: string, mods: KeyboardEventInit = {}): void => {
    editor.view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods }));
  };

  test('Escape first reduces a selection, then leaves the editor', async () => {
    await open('/w/a.txt', 'abc');
    editor.view.dispatch({ selection: { anchor: 0, head: 2 } });
    press('Escape');
    expect([editor.view.state.selection.main.empty, calls.includes('leave')]).toEqual([true, false]);
    press('Escape');
    expect(calls.at(-1)).toBe('leave');
  });

  test('Ctrl+S saves, Ctrl+PageDown wraps, Ctrl+Alt+Left widens by 40 and stores', async () => {
    await open('/w/a', 'a');
    await open('/w/b', 'b');
    type('x');
    press('s', { ctrlKey: true });
    await settle();
    expect(disk.files.get('/w/b')!.content).toBe('xb');
    press('PageDown', { ctrlKey: true });
    expect(editor.active?.path).toBe('/w/a');
    const before = editor.width;
    Object.defineProperty(window, 'innerWidth', { value: 2000, configurable: true });
    press('ArrowLeft', { ctrlKey: true, altKey: true });
    expect(editor.width).toBe(before + 40);
    expect(localStorage.getItem('quillmere.editor.width')).toBe(String(before + 40));
    press('w', { ctrlKey: true });
    expect(editor.tabs.map((t) => t.path)).toEqual(['/w/b']);
  });
});
