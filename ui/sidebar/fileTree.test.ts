// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import type { DirEntry, DirListing } from '../core/types';
import { FakeHost, type Answer } from '../host/fakeHost';
import { FileTree } from './fileTree';

const HOME = '/home/u';
const MISSING = 'io error: No such file or directory (os error 2)';

/** "x/" is a folder, "@x" a symbolic link, ".x" hidden. */
function entry(dir: string, spec: string): DirEntry {
  const isSymlink = spec.startsWith('@');
  const bare = spec.replace(/^@/, '');
  const isDir = bare.endsWith('/');
  const name = bare.replace(/\/$/, '');
  const path = dir.endsWith('/') ? dir + name : `${dir}/${name}`;
  return { name, path, isDir, isSymlink, hidden: name.startsWith('.') };
}

function parentOf(path: string): string | null {
  if (path === '/') return null;
  const cut = path.replace(/\/+$/, '').lastIndexOf('/');
  return cut <= 0 ? '/' : path.slice(0, cut);
}

const tick = (): Promise<void> => new Promise((r) => setTimeout(r, 0));
async function settle(): Promise<void> {
  for (let i = 0; i < 8; i++) await tick();
}

interface HeldRead {
  path: string | null;
  resolve: (a: Answer) => void;
}

// The tree over the real page client and a fake host that answers listings from
// a table of folders, at once or (with `hold`) when the test says so.
class Rig {
  readonly host = new FakeHost().install();
  readonly fs = new Map<string, DirListing | string>();
  hold = false;
  holdWatchDirs = false;
  /** What fs_watch_dirs answers: the folders the watch limit leaves out. */
  overLimit: string[] = [];
  readonly held: HeldRead[] = [];
  readonly heldWatch: (() => void)[] = [];
  readonly calls: string[] = [];
  frames = new Map<number, () => void>();
  private nextFrame = 1;
  readonly tree: FileTree;

  constructor() {
    this.host.answer = (cmd, args) => {
      if (cmd === 'fs_watch_dirs' && this.holdWatchDirs) return new Promise((resolve) => this.heldWatch.push(() => resolve(null)));
      if (cmd === 'fs_watch_dirs') return this.overLimit.length > 0 ? this.overLimit.filter((d) => (args.dirs as string[]).includes(d)) : null;
      if (cmd !== 'read_dir') return null;
      const path = args.path as string | null;
      if (this.hold) return new Promise((resolve) => this.held.push({ path, resolve }));
      return this.answerFor(path);
    };
    vi.stubGlobal('requestAnimationFrame', (f: () => void) => {
      this.frames.set(this.nextFrame, f);
      return this.nextFrame++;
    });
    vi.stubGlobal('cancelAnimationFrame', (id: number) => this.frames.delete(id));
    this.tree = new FileTree({
      onInsertPath: (p) => this.calls.push(`insert ${p}`),
      onChangeDir: (p) => this.calls.push(`cd ${p}`),
      onOpenFile: (p) => this.calls.push(`open ${p}`),
      onLeave: () => this.calls.push('leave'),
      onResize: () => this.calls.push('resize'),
    });
    document.body.append(this.tree.el);
  }

  put(path: string, specs: string[], extra: Partial<DirListing> = {}): void {
    this.fs.set(path, { path, parent: parentOf(path), entries: specs.map((s) => entry(path, s)), truncated: false, ...extra });
  }

  private answerFor(path: string | null): Answer {
    const found = this.fs.get(path ?? HOME);
    if (found === undefined) return { reject: MISSING };
    return typeof found === 'string' ? { reject: found } : found;
  }

  /** Answers the oldest held listing of `path`. */
  reply(path: string | null): void {
    const i = this.held.findIndex((h) => h.path === path);
    if (i < 0) throw new Error(`no held read_dir of ${path}`);
    this.held.splice(i, 1)[0].resolve(this.answerFor(path));
  }

  runFrames(): void {
    const due = [...this.frames.values()];
    this.frames.clear();
    due.forEach((f) => f());
  }

  reads(): (string | null)[] {
    return this.host.calls('read_dir').map((a) => a.path as string | null);
  }

  watchCalls(): string[] {
    return this.host.posted.filter((p) => p.cmd.startsWith('fs_')).map((p) => (p.cmd === 'fs_watch_dirs' ? `dirs ${(p.args.dirs as string[]).join(',')}` : p.cmd));
  }

  batch(dirs: string[]): void {
    this.host.send(this.host.channelOf('onChange'), dirs);
  }

  key(key: string, mods: KeyboardEventInit = {}): boolean {
    return this.tree.handleKey(new KeyboardEvent('keydown', { key, ...mods }));
  }

  keys(...keys: string[]): void {
    for (const k of keys) this.key(k);
  }

  rowEls(): HTMLElement[] {
    return [...this.tree.el.querySelectorAll<HTMLElement>('.ft-body > .ft-row')];
  }

  rows(): string[] {
    return this.rowEls().map((r) => r.textContent ?? '');
  }

  selected(): string | null {
    const sel = this.rowEls().filter((r) => r.classList.contains('selected'));
    expect(sel.length).toBeLessThanOrEqual(1);
    return sel[0]?.dataset.path ?? null;
  }

  notes(): string[] {
    return [...this.tree.el.querySelectorAll('.ft-body > .ft-note')].map((n) => n.textContent ?? '');
  }

  header(): [string, string] {
    const root = this.tree.el.querySelector<HTMLElement>('.ft-root')!;
    return [root.textContent ?? '', root.title];
  }

  rowEl(path: string): HTMLElement {
    const el = this.rowEls().find((r) => r.dataset.path === path);
    if (!el) throw new Error(`no row ${path}`);
    return el;
  }

  /** Opens the sidebar for pane-1 at `cwd` and lets the listing and its watch settle. */
  async openAt(cwd: string | null, key = 'pane-1'): Promise<void> {
    this.tree.open(key, cwd);
    await settle();
    this.runFrames();
  }
}

let rig: Rig;

beforeEach(() => {
  document.body.innerHTML = '';
  localStorage.clear();
  Element.prototype.scrollIntoView = vi.fn();
  rig = new Rig();
  rig.put(HOME, ['src/', 'docs/', '.cache/', 'notes.txt', 'a\\b.txt']);
  rig.put(`${HOME}/src`, ['lib/', 'main.c', 'util.c']);
  rig.put(`${HOME}/src/lib`, ['x.c']);
  rig.put(`${HOME}/docs`, []);
  rig.put('/home', ['u/']);
  rig.put('/', ['home/', 'a.txt']);
});
afterEach(() => vi.unstubAllGlobals());

describe('following panes', () => {
  test('without a cwd it lists home, roots at the returned path, then lists it again once watched', async () => {
    rig.tree.open('pane-1', null);
    expect(rig.tree.isOpen).toBe(true);
    expect(rig.tree.el.style.display).toBe('flex');
    expect(document.activeElement).toBe(rig.tree.el);
    expect(rig.tree.isFocused).toBe(true);
    expect(rig.tree.el.classList.contains('focused')).toBe(true);
    await settle();
    expect(rig.header()).toEqual([HOME, HOME]);
    expect(rig.rows()).toEqual(['├─ src/', '├─ docs/', '├─ notes.txt', '└─ a\\b.txt']);
    expect(rig.reads()).toEqual([null, HOME]);
    expect(rig.watchCalls()).toEqual(['fs_watch', `dirs ${HOME}`]);
  });

  test('the root is the string the core returned, a trailing slash kept; entries are keyed as returned', async () => {
    rig.fs.set('/home/u/src/ ', { ...(rig.fs.get(`${HOME}/src`) as DirListing), path: '/home/u/src/' });
    rig.fs.set('/home/u/src/', rig.fs.get('/home/u/src/ ')!);
    await rig.openAt('/home/u/src/ ');
    expect(rig.header()[1]).toBe('/home/u/src/');
    expect(rig.watchCalls()).toEqual(['fs_watch', 'dirs /home/u/src/']);
    expect(rig.reads()).toEqual(['/home/u/src/ ', '/home/u/src/']);
  });

  test('two quick changes of directory: the first answer is dropped even when it comes last', async () => {
    rig.hold = true;
    rig.tree.open('pane-1', `${HOME}/src`);
    rig.tree.follow('pane-1', `${HOME}/docs`);
    await settle();
    rig.reply(`${HOME}/docs`);
    await settle();
    rig.reply(`${HOME}/src`);
    await settle();
    expect(rig.header()[1]).toBe(`${HOME}/docs`);
    expect(rig.notes()).toEqual(['empty (. shows hidden)']);
  });

  test('a failed root shows its error in place; r tries it again', async () => {
    await rig.openAt('/gone');
    expect(rig.header()).toEqual(['/gone', '/gone']);
    expect(rig.notes()).toEqual([MISSING]);
    expect(rig.tree.el.querySelector('.ft-note')!.className).toBe('ft-note ft-error');
    expect(rig.watchCalls()).toEqual(['fs_watch', 'dirs ']);
    rig.put('/gone', ['back.txt']);
    rig.key('r');
    await settle();
    expect(rig.rows()).toEqual(['└─ back.txt']);
  });

  test('panes A -> B -> A: A comes back with its root, open folders, selection and scroll, relisted once watched', async () => {
    await rig.openAt(HOME, 'A');
    rig.key('l');
    await settle();
    rig.runFrames();
    rig.keys('j', 'j');
    const body = rig.tree.el.querySelector<HTMLElement>('.ft-body')!;
    body.scrollTop = 37;
    expect(rig.selected()).toBe(`${HOME}/src/main.c`);
    rig.tree.follow('B', `${HOME}/docs`);
    await settle();
    expect(rig.header()[1]).toBe(`${HOME}/docs`);
    expect(body.scrollTop).toBe(0);
    const before = rig.reads().length;
    rig.tree.follow('A', HOME);
    // At once, from the cache.
    expect(rig.header()[1]).toBe(HOME);
    expect(rig.selected()).toBe(`${HOME}/src/main.c`);
    expect(rig.rows()).toContain('│  ├─ main.c');
    expect(body.scrollTop).toBe(37);
    await settle();
    // Not re-rooted; each of its folders listed once more after the watch update.
    expect(rig.reads().slice(before).sort()).toEqual([HOME, `${HOME}/src`]);
    expect(rig.watchCalls().slice(-1)).toEqual([`dirs ${HOME},${HOME}/src`]);
  });

  test('closing keeps the view; reopening re-roots only when the cwd changed meanwhile', async () => {
    await rig.openAt(HOME);
    rig.keys('j');
    rig.tree.close();
    expect(rig.tree.el.style.display).toBe('none');
    rig.tree.follow('pane-1', HOME);
    const before = rig.reads().length;
    await rig.openAt(HOME);
    expect(rig.selected()).toBe(`${HOME}/docs`);
    expect(rig.reads().slice(before)).toEqual([HOME]); // relisted after the watch, no re-root
    rig.tree.close();
    rig.tree.follow('pane-1', '/');
    await rig.openAt('/');
    expect(rig.header()[1]).toBe('/');
  });

  test('a forgotten view drops its answers; the pane comes back as a new view', async () => {
    rig.hold = true;
    rig.tree.open('pane-1', HOME);
    rig.tree.forget('pane-1');
    rig.tree.forget('nobody');
    await settle();
    rig.reply(HOME);
    await settle();
    expect(rig.header()).toEqual(['…', '']);
    expect(rig.rows()).toEqual([]);
    rig.tree.follow('pane-1', HOME);
    await settle();
    expect(rig.reads()).toEqual([HOME, HOME]);
  });

  test('u goes up and stays there until the cwd changes; at "/" it does nothing', async () => {
    await rig.openAt(`${HOME}/src`);
    rig.key('u');
    await settle();
    expect(rig.header()[1]).toBe(HOME);
    rig.tree.follow('pane-1', `${HOME}/src`);
    await settle();
    expect(rig.header()[1]).toBe(HOME);
    rig.key('Backspace');
    await settle();
    rig.key('u');
    await settle();
    expect(rig.header()[1]).toBe('/');
    const before = rig.reads().length;
    expect(rig.key('u')).toBe(true);
    await settle();
    expect(rig.reads().length).toBe(before);
    rig.tree.follow('pane-1', `${HOME}/docs`);
    await settle();
    expect(rig.header()[1]).toBe(`${HOME}/docs`);
  });
});

describe('loading and watching', () => {
  test('three batches during one listing cause exactly one more read_dir', async () => {
    await rig.openAt(HOME);
    rig.hold = true;
    const before = rig.reads().length;
    rig.batch([HOME]);
    rig.batch([HOME]);
    rig.batch([HOME, `${HOME}/other`]);
    await settle();
    expect(rig.reads().slice(before)).toEqual([HOME]);
    rig.reply(HOME);
    await settle();
    expect(rig.reads().slice(before)).toEqual([HOME, HOME]);
    rig.reply(HOME);
    await settle();
    expect(rig.reads().length).toBe(before + 2);
  });

  test('a change shows at the next frame, once; an unchanged listing draws nothing', async () => {
    await rig.openAt(HOME);
    const docs = rig.rowEl(`${HOME}/docs`);
    rig.put(HOME, ['src/', 'docs/', '.cache/', 'new.txt', 'notes.txt', 'a\\b.txt']);
    rig.batch([HOME]);
    await settle();
    expect(rig.rows()).toHaveLength(4);
    expect(rig.frames.size).toBe(1);
    rig.runFrames();
    expect(rig.rows()).toContain('├─ new.txt');
    expect(rig.rowEl(`${HOME}/docs`)).toBe(docs);
    rig.batch([HOME]);
    await settle();
    expect(rig.frames.size).toBe(0);
  });

  test('a batch for a folder not watched, or while closed, does nothing', async () => {
    await rig.openAt(HOME);
    const before = rig.reads().length;
    rig.batch([`${HOME}/src`, `${HOME}/`, 'home/u']);
    await settle();
    rig.tree.close();
    await settle();
    rig.batch([HOME]);
    await settle();
    expect(rig.reads().length).toBe(before);
  });

  test('a quick open and close: fs_watch, fs_unwatch, nothing after', async () => {
    rig.tree.open('pane-1', HOME);
    rig.tree.close();
    await settle();
    expect(rig.watchCalls()).toEqual(['fs_watch', 'fs_unwatch']);
    expect(rig.frames.size).toBe(0);
  });

  test('a watch call waits for the one before it to be answered', async () => {
    rig.holdWatchDirs = true;
    rig.tree.open('pane-1', HOME);
    await settle();
    rig.tree.close();
    rig.tree.open('pane-1', HOME);
    await settle();
    expect(rig.watchCalls()).toEqual(['fs_watch', `dirs ${HOME}`]);
    rig.heldWatch.shift()!();
    await settle();
    expect(rig.watchCalls()).toEqual(['fs_watch', `dirs ${HOME}`, 'fs_unwatch', 'fs_watch', `dirs ${HOME}`]);
  });

  test('failing watch calls do not stop the chain', async () => {
    rig.host.answer = (cmd, args) =>
      cmd === 'read_dir' ? (rig.fs.get((args.path as string) ?? HOME) as DirListing) : { reject: 'watch error: too many' };
    await rig.openAt(HOME);
    rig.tree.close();
    await rig.openAt(HOME);
    expect(rig.watchCalls()).toEqual(['fs_watch', `dirs ${HOME}`, 'fs_unwatch', 'fs_watch', `dirs ${HOME}`]);
    expect(rig.rows()).toHaveLength(4);
  });

  test('a folder never listed shows " …" until its watch is in place, then is listed once', async () => {
    await rig.openAt(HOME);
    rig.holdWatchDirs = true;
    rig.key('l');
    expect(rig.rows()[0]).toBe('├─ src/ …');
    expect(rig.rowEl(`${HOME}/src`).querySelector('.ft-note')!.className).toBe('ft-note');
    await settle();
    expect(rig.reads()).not.toContain(`${HOME}/src`);
    rig.heldWatch.shift()!();
    await settle();
    expect(rig.reads().filter((p) => p === `${HOME}/src`)).toHaveLength(1);
    rig.runFrames();
    expect(rig.rows().slice(0, 4)).toEqual(['├─ src/', '│  ├─ lib/', '│  ├─ main.c', '│  └─ util.c']);
  });

  test('a folder listed before shows its cached entries at once and is listed once more when watched', async () => {
    await rig.openAt(HOME);
    rig.key('l');
    await settle();
    rig.runFrames();
    rig.key('h');
    await settle();
    const before = rig.reads().length;
    rig.key('l');
    expect(rig.rows()[1]).toBe('│  ├─ lib/');
    await settle();
    expect(rig.reads().slice(before)).toEqual([`${HOME}/src`]);
  });

  test('folders the watch limit leaves out are marked "not live" and the status line says why, until they are watched', async () => {
    rig.overLimit = [`${HOME}/src`];
    await rig.openAt(HOME);
    const status = (): string => rig.tree.statusEl.textContent ?? '';
    expect(status()).toBe('');
    const step = async (key: string): Promise<void> => {
      rig.key(key);
      await settle();
      rig.runFrames();
    };
    await step('l');
    expect(rig.rows()[0]).toBe('├─ src/ (not live)');
    expect(status()).toMatch(/limit of folder watches is reached \(fs\.inotify\.max_user_watches\)\. r reloads them\.$/);
    // The root itself is marked in the header.
    rig.overLimit = [HOME];
    await step('h');
    expect([rig.rows()[0], rig.header()[0]]).toEqual(['├─ src/', `${HOME} (not live)`]);
    rig.overLimit = [];
    await step('l');
    expect([rig.rows()[0], rig.header()[0], status()]).toEqual(['├─ src/', HOME, '']);
  });

  test('a failed folder shows " !", leaves the watched set, and r lists it again', async () => {
    await rig.openAt(HOME);
    rig.fs.set(`${HOME}/src`, 'io error: Permission denied (os error 13)');
    rig.key('l');
    await settle();
    rig.runFrames();
    await settle();
    expect(rig.rows()[0]).toBe('├─ src/ !');
    expect(rig.rowEl(`${HOME}/src`).querySelector('.ft-note')!.className).toBe('ft-note ft-error');
    expect(rig.watchCalls().slice(-2)).toEqual([`dirs ${HOME},${HOME}/src`, `dirs ${HOME}`]);
    rig.put(`${HOME}/src`, ['fixed.c']);
    rig.key('r');
    await settle();
    rig.runFrames();
    await settle();
    expect(rig.rows().slice(0, 2)).toEqual(['├─ src/', '│  └─ fixed.c']);
    expect(rig.watchCalls().slice(-1)).toEqual([`dirs ${HOME},${HOME}/src`]);
  });

  test('past 256 cached folders the cache is trimmed, keeping every view\'s root and open folders', async () => {
    rig.put(`${HOME}/docs`, ['readme']);
    await rig.openAt(HOME, 'A');
    // docs listed, then folded: cached but unused. src stays open.
    rig.keys('j', 'l');
    await settle();
    rig.keys('h', 'g', 'l');
    await settle();
    rig.runFrames();
    expect(rig.rows()).toHaveLength(7);
    // Another pane wanders through 260 folders: one cache entry each.
    for (let i = 0; i < 260; i++) {
      rig.put(`/w/${i}`, ['f']);
      rig.tree.follow('B', `/w/${i}`);
      // The fake host answers within promise turns: no timer needed, so this stays quick on a busy machine.
      for (let turn = 0; turn < 30; turn++) await Promise.resolve();
    }
    expect(rig.header()[1]).toBe('/w/259');
    rig.tree.follow('A', HOME);
    // A's root and open folder were kept although A was not on screen ...
    expect(rig.rows()).toEqual(['├─ src/', '│  ├─ lib/', '│  ├─ main.c', '│  └─ util.c', '├─ docs/', '├─ notes.txt', '└─ a\\b.txt']);
    // ... its folded folder was dropped: expanding it waits for a listing again.
    rig.keys('G', 'k', 'k', 'l');
    expect(rig.rows()[4]).toBe('├─ docs/ …');
  }, 30_000);

  test('a listing answered after the sidebar closed fills the cache but draws nothing', async () => {
    await rig.openAt(HOME);
    rig.hold = true;
    rig.put(HOME, ['late.txt']);
    rig.batch([HOME]);
    await settle();
    rig.tree.close();
    rig.reply(HOME);
    await settle();
    expect(rig.frames.size).toBe(0);
    rig.hold = false;
    await rig.openAt(HOME);
    expect(rig.rows()).toEqual(['└─ late.txt']);
  });
});

describe('rows', () => {
  test('glyphs, names and classes of an expanded tree', async () => {
    rig.put('/t', ['a/', 'b/', '@.lnk/', '@f.txt'], { truncated: true });
    rig.put('/t/a', ['x', 'y']);
    rig.put('/t/b', ['z']);
    await rig.openAt('/t');
    rig.key('.');
    rig.keys('l', 'j', 'l');
    await settle();
    rig.runFrames();
    expect(rig.rows()).toEqual(['├─ a/', '│  ├─ x', '│  └─ y', '├─ b/', '│  └─ z', '├─ .lnk/', '└─ f.txt']);
    const names = rig.rowEls().map((r) => [...r.children].map((c) => c.className));
    expect(names[0]).toEqual(['ft-tree', 'ft-name ft-dir']);
    expect(names[5]).toEqual(['ft-tree', 'ft-name ft-dir ft-hidden ft-link']);
    expect(names[6]).toEqual(['ft-tree', 'ft-name ft-link']);
    expect(rig.notes()).toEqual(['… too many entries']);
  });

  test('deeper levels under a last entry are indented with blanks', async () => {
    rig.put('/t', ['a', 'b/']);
    rig.put('/t/b', ['c/']);
    rig.put('/t/b/c', ['d']);
    await rig.openAt('/t');
    rig.keys('j', 'l');
    await settle();
    rig.runFrames();
    rig.keys('j', 'l');
    await settle();
    rig.runFrames();
    expect(rig.rows()).toEqual(['├─ a', '└─ b/', '   └─ c/', '      └─ d']);
  });

  test('notes: loading, empty with and without hidden entries, error text', async () => {
    rig.hold = true;
    rig.tree.open('pane-1', '/t');
    expect(rig.notes()).toEqual(['…']);
    expect(rig.header()).toEqual(['…', '']);
    rig.put('/t', ['.only']);
    rig.reply('/t');
    await settle();
    expect(rig.notes()).toEqual(['empty (. shows hidden)']);
    rig.key('.');
    expect(rig.rows()).toEqual(['└─ .only']);
    expect(rig.notes()).toEqual([]);
    rig.put('/t', []);
    rig.reply('/t');
    await settle();
    rig.runFrames();
    expect(rig.notes()).toEqual(['empty']);
  });

  test('a long root is shortened in the header, the full path in its tooltip', async () => {
    const deep = '/home/u/projects/quillmere/ui/sidebar/styles';
    rig.put(deep, []);
    await rig.openAt(deep);
    expect(rig.header()).toEqual(['home/…/sidebar/styles', deep]);
  });

  test('the selection follows its entry when it moves and keeps its place when it goes', async () => {
    await rig.openAt(HOME);
    rig.keys('j', 'j');
    expect(rig.selected()).toBe(`${HOME}/notes.txt`);
    const docsEl = rig.rowEl(`${HOME}/docs`);
    rig.put(HOME, ['docs/', 'notes.txt', 'src/', 'a\\b.txt']);
    rig.batch([HOME]);
    await settle();
    rig.runFrames();
    expect(rig.selected()).toBe(`${HOME}/notes.txt`);
    // docs moved from the middle to the top without being re-created.
    expect(rig.rowEl(`${HOME}/docs`)).toBe(docsEl);
    rig.put(HOME, ['docs/', 'src/', 'a\\b.txt']);
    rig.batch([HOME]);
    await settle();
    rig.runFrames();
    expect(rig.selected()).toBe(`${HOME}/src`);
    rig.put(HOME, ['docs/']);
    rig.batch([HOME]);
    await settle();
    rig.runFrames();
    expect(rig.selected()).toBe(`${HOME}/docs`);
  });
});

describe('keys', () => {
  test('moves clamp at both ends; g, G, Home, End, PageUp and PageDown', async () => {
    const names = Array.from({ length: 25 }, (_, i) => `f${String(i).padStart(2, '0')}`);
    rig.put('/t', names);
    await rig.openAt('/t');
    const at = (): string => rig.selected()!.slice(3);
    rig.key('k');
    expect(at()).toBe('f00');
    rig.keys('PageDown', 'ArrowDown');
    expect(at()).toBe('f11');
    rig.keys('PageDown', 'PageDown');
    expect(at()).toBe('f24');
    rig.keys('j', 'PageUp', 'ArrowUp');
    expect(at()).toBe('f13');
    rig.keys('G', 'g', 'End');
    expect(at()).toBe('f24');
    rig.key('Home');
    expect(at()).toBe('f00');
    expect(Element.prototype.scrollIntoView).toHaveBeenLastCalledWith({ block: 'nearest' });
    expect(vi.mocked(Element.prototype.scrollIntoView).mock.contexts.at(-1)).toBe(rig.rowEl('/t/f00'));
  });

  test('every key of the tree is taken, even with no rows; modified keys and others are not', async () => {
    rig.put('/t', []);
    await rig.openAt('/t');
    for (const k of ['j', 'k', 'g', 'G', 'Home', 'End', 'PageUp', 'PageDown', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'l', 'h', 'Enter', 'e', 'c', 'u', 'Backspace', 'r']) {
      expect(rig.key(k), k).toBe(true);
    }
    expect(rig.calls).toEqual([]);
    for (const mods of [{ ctrlKey: true }, { altKey: true }, { metaKey: true }]) expect(rig.key('j', mods)).toBe(false);
    expect(rig.key('x')).toBe(false);
    expect(rig.key('Tab')).toBe(false);
    expect(rig.key('Escape')).toBe(true);
    expect(rig.key('q')).toBe(true);
    expect(rig.calls).toEqual(['leave', 'leave']);
  });

  test('h on a file selects its folder, then folds it; l on a file does nothing', async () => {
    await rig.openAt(HOME);
    rig.key('l');
    await settle();
    rig.runFrames();
    rig.keys('j', 'j');
    expect(rig.selected()).toBe(`${HOME}/src/main.c`);
    rig.key('l');
    expect(rig.rows()).toHaveLength(7);
    rig.key('h');
    expect(rig.selected()).toBe(`${HOME}/src`);
    rig.key('ArrowLeft');
    expect(rig.rows()).toEqual(['├─ src/', '├─ docs/', '├─ notes.txt', '└─ a\\b.txt']);
    rig.key('h');
    expect(rig.selected()).toBe(`${HOME}/src`);
  });

  test('Enter types a file\'s path or folds a folder; e opens a file; c changes to the folder', async () => {
    await rig.openAt(HOME);
    rig.keys('G', 'Enter', 'e', 'c');
    rig.keys('g', 'e', 'c', 'Enter');
    await settle();
    rig.runFrames();
    rig.keys('j', 'j', 'c');
    expect(rig.calls).toEqual([
      `insert ${HOME}/a\\b.txt`,
      `open ${HOME}/a\\b.txt`,
      `cd ${HOME}`,
      `cd ${HOME}/src`,
      `cd ${HOME}/src`,
    ]);
    expect(rig.rows()[0]).toBe('├─ src/');
    expect(rig.rows()).toHaveLength(7);
  });

  test('names that are not UTF-8 get a row each and are never acted on; control characters are never typed; each says why', async () => {
    // As the core lists them: the shown name with U+FFFD, the path with each odd byte as a lone surrogate.
    const odd = (name: string, path: string, isDir = false): DirEntry => ({ name, path, isDir, isSymlink: false, hidden: false });
    rig.fs.set('/w', {
      path: '/w',
      parent: '/',
      entries: [
        odd('d\ufffd', '/w/d\udcff', true),
        odd('a\ufffd', '/w/a\udcff'),
        odd('a\ufffd', '/w/a\udcfe'),
        odd('bad\ufffd.txt', '/w/bad\ufffd.txt'),
        odd('line\nfeed', '/w/line\nfeed'),
      ],
      truncated: false,
    });
    await rig.openAt('/w');
    expect(rig.rowEls().map((r) => r.dataset.path)).toEqual(['/w/d\udcff', '/w/a\udcff', '/w/a\udcfe', '/w/bad\ufffd.txt', '/w/line\nfeed']);
    const status = (): string => rig.tree.statusEl.textContent ?? '';
    const tried: [string[], string][] = [];
    const attempt = (...keys: string[]): void => {
      rig.keys(...keys);
      tried.push([keys, status()]);
      rig.tree.statusEl.textContent = '';
    };
    attempt('g', 'l');
    attempt('Enter');
    attempt('c');
    attempt('j', 'e');
    attempt('Enter');
    attempt('j', 'c');
    attempt('G', 'Enter');
    attempt('c');
    const notUtf8 = (name: string): string => `${name}: is not UTF-8 and can only be shown here: opening, typing or listing it could reach another file`;
    const control = '"line\\nfeed" holds a control character (such as a line feed), which the shell would act on: not typed';
    expect(tried).toEqual([
      [['g', 'l'], notUtf8('d\ufffd')],
      [['Enter'], notUtf8('d\ufffd')],
      [['c'], notUtf8('d\ufffd')],
      [['j', 'e'], notUtf8('a\ufffd')],
      [['Enter'], notUtf8('a\ufffd')],
      [['j', 'c'], ''],
      [['G', 'Enter'], control],
      [['c'], ''],
    ]);
    // Only the look-alike with a real name, and the folder of the name with a line feed, went anywhere.
    expect(rig.calls).toEqual(['cd /w', 'cd /w']);
    expect(rig.reads()).not.toContain('/w/d\udcff');
    // The selection mark is on the row the model selected.
    rig.keys('g', 'j', 'j');
    expect(rig.selected()).toBe('/w/a\udcfe');
  });

  test('c on a file at "/" changes to "/"', async () => {
    await rig.openAt('/');
    rig.keys('G', 'c');
    expect(rig.calls).toEqual(['cd /']);
  });

  test('<, > and = step the width and store it; the window\'s resize clamps it while open only', async () => {
    await rig.openAt(HOME);
    expect(rig.tree.el.style.width).toBe('240px');
    rig.key('>');
    expect([rig.tree.el.style.width, localStorage.getItem('quillmere.sidebar.width')]).toEqual(['260px', '260']);
    rig.key('=');
    for (let i = 0; i < 6; i++) rig.key('<');
    expect(rig.tree.el.style.width).toBe('140px');
    expect(localStorage.getItem('quillmere.sidebar.width')).toBe('140');
    // 240 -> 260 -> 240 -> 220 ... 140, and the last step changes nothing.
    expect(rig.calls).toEqual(Array(7).fill('resize'));
    rig.key('=');
    vi.stubGlobal('innerWidth', 300);
    window.dispatchEvent(new Event('resize'));
    expect(rig.tree.el.style.width).toBe('180px');
    rig.tree.close();
    vi.stubGlobal('innerWidth', 250);
    window.dispatchEvent(new Event('resize'));
    expect(rig.tree.el.style.width).toBe('180px');
    expect(localStorage.getItem('quillmere.sidebar.width')).toBe('240');
  });
});

describe('mouse and focus', () => {
  const mouse = (target: Element, type: string): boolean =>
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true }));

  test('a press on a row focuses the tree, selects it and toggles a folder; a double click opens a file', async () => {
    await rig.openAt(HOME);
    rig.tree.el.blur();
    expect(rig.tree.isFocused).toBe(false);
    expect(rig.tree.el.classList.contains('focused')).toBe(false);
    expect(mouse(rig.rowEl(`${HOME}/docs`).querySelector('.ft-name')!, 'mousedown')).toBe(false);
    expect(rig.tree.isFocused).toBe(true);
    expect(rig.selected()).toBe(`${HOME}/docs`);
    expect(rig.rows()[1]).toBe('├─ docs/ …');
    mouse(rig.rowEl(`${HOME}/notes.txt`), 'mousedown');
    mouse(rig.rowEl(`${HOME}/notes.txt`), 'dblclick');
    mouse(rig.rowEl(`${HOME}/src`), 'dblclick');
    expect(rig.calls).toEqual([`open ${HOME}/notes.txt`]);
    expect(mouse(rig.tree.el.querySelector('.ft-body')!, 'mousedown')).toBe(true);
  });
});
