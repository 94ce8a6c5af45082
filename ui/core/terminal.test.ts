// @vitest-environment jsdom
import { SerializeAddon } from '@xterm/addon-serialize';
import { Terminal as Headless } from '@xterm/headless';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { resyncChannels } from '../host/client';
import { FakeHost } from '../host/fakeHost';
import { flush, headlessRig, screenText, type HeadlessRig } from './headlessRig';
import { createTerminal, parseFileUrl, TerminalPane, type PaneConfig, type PaneDeps, type StartedShell } from './terminal';

// The browser widget cannot run in jsdom; these stand-ins record how
// `createTerminal` builds it. The panes below run on the headless terminal.
const widget = vi.hoisted(() => {
  // jsdom has no canvas; the add-ons probe one when they load.
  HTMLCanvasElement.prototype.getContext = () => null;
  return {
    log: [] as string[],
    webglFails: null as null | 'construct' | 'load',
    contextLoss: [] as (() => void)[],
    // What the renderer choice says of this machine.
    webglChosen: true,
  };
});
vi.mock('./rendererChoice', () => ({ useWebglRenderer: () => widget.webglChosen }));
vi.mock('@xterm/xterm', () => ({
  Terminal: class {
    unicode = { activeVersion: '6' };
    constructor(readonly options: Record<string, unknown>) {}
    loadAddon(addon: { name?: string; activate?: () => void }): void {
      if (addon.name === 'webgl' && widget.webglFails === 'load') throw new Error('no webgl2 context');
      widget.log.push(`load ${addon.name}`);
    }
    open(): void {
      widget.log.push('open');
    }
  },
}));
vi.mock('@xterm/addon-fit', () => ({ FitAddon: class { name = 'fit'; } }));
vi.mock('@xterm/addon-unicode11', () => ({ Unicode11Addon: class { name = 'unicode11'; } }));
vi.mock('@xterm/addon-webgl', () => ({
  WebglAddon: class {
    name = 'webgl';
    constructor() {
      if (widget.webglFails === 'construct') throw new Error('no WebGL');
    }
    onContextLoss(listener: () => void): void {
      widget.contextLoss.push(listener);
    }
    dispose(): void {
      widget.log.push('webgl disposed');
    }
  },
}));

const config: PaneConfig = { fontFamily: 'monospace', fontSize: 14, prompt: '{user} $ ', promptStyle: 'parrot' };

let host: FakeHost;
let r: HeadlessRig;
beforeEach(() => {
  host = new FakeHost().install();
  host.answer = (cmd) => (cmd === 'spawn_pty' ? 'pane-1' : null);
  r = headlessRig();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('createTerminal', () => {
  beforeEach(() => {
    widget.log = [];
    widget.webglFails = null;
    widget.contextLoss = [];
    widget.webglChosen = true;
  });

  test('builds the widget with its options, fit, serialize and Unicode 11 widths before opening, WebGL and the blink timeout after', () => {
    document.documentElement.style.setProperty('--bg', ' #101010 ');
    const { term } = createTerminal(document.createElement('div'), config);
    document.documentElement.style.removeProperty('--bg');
    expect(widget.log).toEqual(['load fit', 'load undefined', 'load unicode11', 'open', 'load webgl', 'load cursorBlinkTimeout']);
    expect(term.unicode.activeVersion).toBe('11');
    expect(term.options).toMatchObject({
      fontFamily: 'monospace',
      fontSize: 14,
      cursorBlink: true,
      allowProposedApi: true,
      scrollback: 10000,
      macOptionIsMeta: true,
      theme: { background: '#101010', cursorAccent: '#101010', foreground: '#cfd8d4', brightWhite: '#ffffff' },
    });
  });

  test.each(['construct', 'load'] as const)('a WebGL add-on that fails to %s leaves the default renderer', (when) => {
    widget.webglFails = when;
    expect(() => createTerminal(document.createElement('div'), config)).not.toThrow();
    expect(widget.log).toEqual(['load fit', 'load undefined', 'load unicode11', 'open', 'load cursorBlinkTimeout']);
  });

  test('where WebGL runs in software the WebGL add-on is not loaded and the DOM renderer draws', () => {
    widget.webglChosen = false;
    createTerminal(document.createElement('div'), config);
    expect(widget.log).toEqual(['load fit', 'load undefined', 'load unicode11', 'open', 'load cursorBlinkTimeout']);
  });

  test('a lost WebGL context disposes the add-on', () => {
    createTerminal(document.createElement('div'), config);
    expect(widget.contextLoss).toHaveLength(1);
    widget.contextLoss[0]();
    expect(widget.log.at(-1)).toBe('webgl disposed');
  });
});

describe('parseFileUrl', () => {
  test.each([
    ['file://host/home/me', '/home/me'],
    ['file:///c/Users/me', '/c/Users/me'],
    ['file://h/a%20b', '/a b'],
    ['file://h/%C3%A9t%c3%a9', '/été'],
    ['file://h/a+b', '/a+b'],
    ['file://h/100%', '/100%'],
    ['file://h/a%20b%zz', '/a%20b%zz'],
    ['file://h/%ff', '/%ff'],
    ['file://h/%e2%82', '/%e2%82'],
    ['file://h/ü%20x', '/ü x'],
    ['file://host', null],
    ['http://host/tmp', null],
    ['FILE://host/tmp', null],
    ['', null],
  ])('%s gives %s', (payload, dir) => {
    expect(parseFileUrl(payload)).toBe(dir);
  });
});

describe('a mounted pane', () => {
  test('follows OSC 7 once per folder and ignores what names none', async () => {
    const pane = await TerminalPane.create(config, {}, r.deps);
    const dirs: string[] = [];
    pane.onCwdChange = (d) => dirs.push(d);
    expect(pane.cwd).toBeNull();
    r.term().write('\x1b]7;file://h/tmp\x07\x1b]7;file://h/tmp\x1b\\\x1b]7;http://x/y\x07\x1b]7;file://h\x07');
    await flush(r.term());
    expect(dirs).toEqual(['/tmp']);
    r.term().write('\x1b]7;file://other/a%20b\x07');
    await flush(r.term());
    expect(dirs).toEqual(['/tmp', '/a b']);
    expect(pane.cwd).toBe('/a b');
    // Handled sequences leave nothing on the screen.
    expect(screenText(r.term())).toEqual([]);
  });

  test("acts on OSC 5170 commands that carry the pane's own key, trimmed, an empty one as empty; others are swallowed", async () => {
    const pane = await TerminalPane.create(config, {}, r.deps);
    const key = (host.calls('spawn_pty')[0] as { opts: { commandKey: string } }).opts.commandKey;
    expect(key).toMatch(/^[0-9a-f]{32}$/);
    expect(pane.commandKey).toBe(key);
    const commands: string[] = [];
    pane.onAppCommand = (c) => commands.push(c);
    r.term().write(`\x1b]5170;${key};  settings \t\x07\x1b]5170;${key};\x07\x1b]5170;${key};edit /a;b.txt\x07`);
    // Program output: no key, another key, the key without its separator, a key's prefix.
    const other = 'f'.repeat(32);
    r.term().write(`\x1b]5170;new\x07\x1b]5170;${other};new\x07\x1b]5170;${key}\x07\x1b]5170;${key.slice(0, 31)};new\x07x`);
    await flush(r.term());
    expect(commands).toEqual(['settings', '', 'edit /a;b.txt']);
    expect(screenText(r.term())).toEqual(['x']);
  });

  test('each spawned pane has a key of its own; an attached pane takes the key the core keeps, a pane without one acts on nothing', async () => {
    await TerminalPane.create(config, {}, r.deps);
    await TerminalPane.create(config, {}, r.deps);
    const [a, b] = host.calls('spawn_pty').map((c) => (c as { opts: { commandKey: string } }).opts.commandKey);
    expect(a).not.toBe(b);

    const key = 'k'.repeat(32);
    host.answer = (cmd) => (cmd === 'attach_pty' ? key : null);
    const attached = await TerminalPane.attach(config, 'pane-2', '', r.deps);
    expect(attached.commandKey).toBe(key);
    host.answer = () => null;
    const keyless = await TerminalPane.attach(config, 'pane-3', '', r.deps);
    const commands: string[] = [];
    keyless.onAppCommand = (c) => commands.push(c);
    r.term().write('\x1b]5170;;new\x07\x1b]5170;null;new\x07');
    await flush(r.term());
    expect([keyless.commandKey, commands]).toEqual([null, []]);
  });

  test('a selection made in the pane becomes the primary selection; a middle click pastes it, never the clipboard', async () => {
    const primary = { held: 'COPY-ME' as string | null, written: [] as string[] };
    const deps: PaneDeps = {
      ...r.deps,
      primarySelection: { read: async () => primary.held, write: async (t) => void primary.written.push(t) },
    };
    const pane = await TerminalPane.create(config, {}, deps);
    r.select('COPY-ME');
    r.select('');
    expect(primary.written).toEqual(['COPY-ME']);

    const mouse = (type: string, button: number): MouseEvent => {
      const e = new MouseEvent(type, { button, bubbles: true, cancelable: true });
      pane.el.dispatchEvent(e);
      return e;
    };
    const clipboardPaste = (): Event => {
      const e = new Event('paste', { bubbles: true, cancelable: true });
      pane.el.dispatchEvent(e);
      return e;
    };
    expect(mouse('mousedown', 1).defaultPrevented).toBe(true);
    expect(mouse('mouseup', 1).defaultPrevented).toBe(true);
    // The view's own paste of the clipboard after that release is dropped.
    expect(clipboardPaste().defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(r.pasted).toEqual(['COPY-ME']));
    // Later pastes (Ctrl+V) are the clipboard's, as before.
    await new Promise((done) => setTimeout(done, 0));
    expect(clipboardPaste().defaultPrevented).toBe(false);
    // Other buttons, an empty selection, and a program that reads the mouse: no paste.
    expect(mouse('mouseup', 0).defaultPrevented).toBe(false);
    primary.held = null;
    mouse('mouseup', 1);
    r.term().write('\x1b[?1000h');
    await flush(r.term());
    primary.held = 'again';
    expect(mouse('mouseup', 1).defaultPrevented).toBe(false);
    await new Promise((done) => setTimeout(done, 0));
    expect(r.pasted).toEqual(['COPY-ME']);
  });

  test('keeps the title trimmed, blanks only as none', async () => {
    const pane = await TerminalPane.create(config, {}, r.deps);
    r.term().write('\x1b]2;  vim a.txt \x07');
    await flush(r.term());
    expect(pane.title).toBe('vim a.txt');
    r.term().write('\x1b]0;   \x07');
    await flush(r.term());
    expect(pane.title).toBeNull();
  });

  test('reports focus entering its element', async () => {
    const pane = await TerminalPane.create(config, {}, r.deps);
    let focused = 0;
    pane.onFocus = () => focused++;
    pane.el.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    expect(focused).toBe(1);
    pane.detachDispose();
    pane.el.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    expect(focused).toBe(1);
  });

  test('previewLine finds the last output line above the framed prompt', async () => {
    const pane = await TerminalPane.create(config, {}, r.deps);
    r.term().write('$ ls\r\nREADME.md  src   \r\n\r\n┌─ me @ ~/work ─ main\r\n└─ $ ');
    await flush(r.term());
    expect(pane.previewLine()).toBe('README.md  src');
    r.term().write('\x1b[2J\x1b[H┌─ me\r\n\r\n└─ $ ');
    await flush(r.term());
    expect(pane.previewLine()).toBe('');
  });

  test('previewLine looks back at most 200 rows', async () => {
    const pane = await TerminalPane.create(config, {}, r.deps);
    r.term().write('far\r\n' + '\r\n'.repeat(199) + '└─ $ ');
    await flush(r.term());
    expect(pane.previewLine()).toBe('');
    r.term().write('\x1b[2K\r\x1b[Anear\r\n└─ $ ');
    await flush(r.term());
    expect(pane.previewLine()).toBe('near');
  });

  test('serialize rebuilds the screen in a fresh widget', async () => {
    const pane = await TerminalPane.create(config, {}, r.deps);
    r.term().write('plain \x1b[1;31mbold red\x1b[0m\r\n\x1b[42mgreen\x1b[0m \u00e9\u4e2d\r\nlast');
    await flush(r.term());
    const text = pane.serialize();
    const copy = new Headless({ allowProposedApi: true, cols: 80, rows: 24 });
    const copySerializer = new SerializeAddon();
    copy.loadAddon(copySerializer as never);
    copy.write(text);
    await flush(copy);
    expect(screenText(copy)).toEqual(['plain bold red', 'green é中', 'last']);
    expect(copySerializer.serialize()).toBe(text);
    expect([copy.buffer.active.cursorX, copy.buffer.active.cursorY]).toEqual([4, 2]);
  });
});

describe('input', () => {
  function keydown(init: KeyboardEventInit, type = 'keydown'): KeyboardEvent {
    return new KeyboardEvent(type, init);
  }

  test('typed text goes to the pane as UTF-8, raw byte input does not', async () => {
    await TerminalPane.create(config, {}, r.deps);
    r.term().input('é\r');
    expect(host.calls('write_pty')).toEqual([{ paneId: 'pane-1', data: [0xc3, 0xa9, 13] }]);
  });

  test('input before the pane has an id is dropped', () => {
    TerminalPane.mount(config, r.deps);
    r.term().input('x');
    expect(host.calls('write_pty')).toEqual([]);
  });

  test('the key filter: Ctrl+Shift+Enter sends ESC CR, Ctrl+V is left to the paste', async () => {
    await TerminalPane.create(config, {}, r.deps);
    const filter = r.keyHandler();
    expect(filter(keydown({ key: 'Enter', ctrlKey: true, shiftKey: true }))).toBe(false);
    expect(host.calls('write_pty')).toEqual([{ paneId: 'pane-1', data: [0x1b, 0x0d] }]);
    host.posted = [];
    const passed: [KeyboardEventInit, string?][] = [
      [{ key: 'Enter', ctrlKey: true }],
      [{ key: 'Enter', ctrlKey: true, shiftKey: true, altKey: true }],
      [{ key: 'Enter', ctrlKey: true, shiftKey: true }, 'keyup'],
      [{ key: 'v', ctrlKey: true, shiftKey: true }],
      [{ key: 'v', ctrlKey: true, metaKey: true }],
      [{ key: 'c', ctrlKey: true }],
      [{ key: 'v' }],
    ];
    for (const [init, type] of passed) expect(filter(keydown(init, type))).toBe(true);
    for (const key of ['v', 'V']) expect(filter(keydown({ key, ctrlKey: true }))).toBe(false);
    expect(host.posted).toEqual([]);
  });

  test('text the input method commits outside a composition is sent once, from the input event; compositions stay the widget\'s', async () => {
    const pane = await TerminalPane.create(config, {}, r.deps);
    // Stands for the widget's helper textarea and the widget's listeners on it.
    const textarea = pane.el.appendChild(document.createElement('textarea'));
    const widgetSaw: string[] = [];
    for (const type of ['keydown', 'input', 'compositionstart', 'compositionend']) textarea.addEventListener(type, () => widgetSaw.push(type), true);
    const key = (keyCode: number) => textarea.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, keyCode }));
    const input = (inputType: string, data: string) => textarea.dispatchEvent(new InputEvent('input', { bubbles: true, inputType, data }));
    const composition = (type: string) => textarea.dispatchEvent(new CompositionEvent(type, { bubbles: true, data: '' }));

    // As WebKitGTK delivers an emoji typed on an X keyboard.
    key(229);
    input('insertFromComposition', '😀');
    composition('compositionend');
    expect(host.calls('write_pty')).toEqual([{ paneId: 'pane-1', data: [0xf0, 0x9f, 0x98, 0x80] }]);
    expect(widgetSaw).toEqual(['input']);

    // A composition: every event reaches the widget, which sends the result itself.
    widgetSaw.length = 0;
    composition('compositionstart');
    key(229);
    input('insertFromComposition', '日本');
    composition('compositionend');
    key(65);
    expect(widgetSaw).toEqual(['compositionstart', 'keydown', 'input', 'compositionend', 'keydown']);
    expect(host.calls('write_pty')).toHaveLength(1);
  });

  test('a failed write is ignored', async () => {
    const pane = await TerminalPane.create(config, {}, r.deps);
    host.answer = () => ({ reject: 'pane not found: pane-1' });
    pane.sendText('x');
    await flush(r.term());
    expect(host.calls('write_pty')).toHaveLength(1);
  });
});

describe('spawn and attach', () => {
  test('the spawn sends the widget size and only the options given', async () => {
    await TerminalPane.create({ ...config, shell: '/bin/zsh' }, {
      cwd: '/tmp',
      aliases: [{ name: 'll', command: 'ls -l' }],
      promptInfo: { user: true, host: false, dir: true, branch: true, time: false, exitStatus: true, dirSegments: 2 },
      banner: 'hi',
    }, r.deps);
    await TerminalPane.create(config, {}, r.deps);
    const [full, bare] = host.calls('spawn_pty');
    expect(full.opts).toStrictEqual({
      cols: 80,
      rows: 24,
      cwd: '/tmp',
      shell: '/bin/zsh',
      prompt: '{user} $ ',
      promptStyle: 'parrot',
      aliases: [{ name: 'll', command: 'ls -l' }],
      promptInfo: { user: true, host: false, dir: true, branch: true, time: false, exitStatus: true, dirSegments: 2 },
      banner: 'hi',
      commandKey: expect.stringMatching(/^[0-9a-f]{32}$/),
    });
    expect(bare.opts).toStrictEqual({
      cols: 80,
      rows: 24,
      prompt: '{user} $ ',
      promptStyle: 'parrot',
      commandKey: expect.stringMatching(/^[0-9a-f]{32}$/),
    });
  });

  test('output delivered before the spawn answers is written into the widget', async () => {
    let release!: () => void;
    host.answer = (cmd) => (cmd === 'spawn_pty' ? new Promise((res) => (release = () => res('pane-4'))) : null);
    const creating = TerminalPane.create(config, { cwd: '/srv' }, r.deps);
    await Promise.resolve();
    host.send(host.channelOf('onOutput'), new TextEncoder().encode('early '));
    // A character split between two messages.
    host.send(host.channelOf('onOutput'), new Uint8Array([0xe2, 0x82]));
    host.send(host.channelOf('onOutput'), new Uint8Array([0xac]));
    release();
    const pane = await creating;
    expect(pane.id).toBe('pane-4');
    expect(pane.cwd).toBe('/srv');
    await flush(pane.term);
    expect(screenText(pane.term)).toEqual(['early €']);
  });

  test('a failed spawn ends the widget it made and passes the error on', async () => {
    host.answer = () => ({ reject: 'pty error: no shell' });
    const deps: PaneDeps = {
      createTerminal: (el, c) => {
        document.body.append(el);
        return r.deps.createTerminal!(el, c);
      },
    };
    const disposed = vi.fn();
    const creating = TerminalPane.create(config, {}, deps);
    const originalDispose = r.term().dispose.bind(r.term());
    r.term().dispose = () => (disposed(), originalDispose());
    await expect(creating).rejects.toBe('pty error: no shell');
    expect(disposed).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.pane')).toBeNull();
  });

  test('attach shows the hand-off screen before the pane output, and input typed meanwhile goes to the pane', async () => {
    let release!: () => void;
    host.answer = (cmd) => (cmd === 'attach_pty' ? new Promise((res) => (release = () => res(null))) : null);
    const attaching = TerminalPane.attach(config, 'pane-2', 'screen\r\n', r.deps);
    await Promise.resolve();
    expect(host.calls('attach_pty')).toEqual([{ paneId: 'pane-2', onOutput: { __qmChannel: host.channelOf('onOutput') } }]);
    host.send(host.channelOf('onOutput'), new TextEncoder().encode('more'));
    r.term().input('k');
    release();
    const pane = await attaching;
    await flush(pane.term);
    expect(screenText(pane.term)).toEqual(['screen', 'more']);
    expect(host.calls('write_pty')).toEqual([{ paneId: 'pane-2', data: [107] }]);
  });

  // A shell started ahead of its widget, as a window's first is.
  function startedShell(paneId: Promise<string>): StartedShell & { sent: (text: string) => Promise<void> } {
    let take!: (bytes: Uint8Array) => Promise<void>;
    const early: Uint8Array[] = [];
    return {
      cols: 100,
      rows: 30,
      paneId,
      commandKey: 'a'.repeat(32),
      take: (handler) => {
        take = handler;
        for (const b of early.splice(0)) void handler(b);
      },
      sent: (text) => (take ? take(new TextEncoder().encode(text)) : (early.push(new TextEncoder().encode(text)), Promise.resolve())),
    };
  }

  test('adopting a started shell: the widget takes its grid and its output so far; a first fit at that grid reports nothing', async () => {
    const shell = startedShell(Promise.resolve('pane-9'));
    void shell.sent('x'.repeat(90) + 'yz');
    const pane = await TerminalPane.adopt(config, shell, '/srv', r.deps);
    expect([pane.id, pane.cwd, pane.term.cols, pane.term.rows, pane.commandKey]).toEqual(['pane-9', '/srv', 100, 30, 'a'.repeat(32)]);
    await shell.sent(' more');
    // The shell's 92 columns are one line at its width.
    expect(screenText(pane.term)).toEqual(['x'.repeat(90) + 'yz more']);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    Object.assign(r.size, { cols: 100, rows: 30 });
    pane.refit();
    vi.advanceTimersByTime(100);
    expect(host.calls('resize_pty')).toEqual([]);
    expect(host.calls('spawn_pty')).toEqual([]);
    Object.assign(r.size, { cols: 120, rows: 40 });
    pane.refit();
    vi.advanceTimersByTime(100);
    expect(host.calls('resize_pty')).toEqual([{ paneId: 'pane-9', cols: 120, rows: 40 }]);
  });

  test('adopting a shell whose spawn failed ends the widget and passes the error on', async () => {
    const shell = startedShell(Promise.reject('pty error: no shell'));
    const deps: PaneDeps = {
      createTerminal: (el, c) => {
        document.body.append(el);
        return r.deps.createTerminal!(el, c);
      },
    };
    await expect(TerminalPane.adopt(config, shell, undefined, deps)).rejects.toBe('pty error: no shell');
    expect(document.querySelector('.pane')).toBeNull();
    expect(host.calls('close_pty')).toEqual([]);
  });

  test('a failed attach ends the widget without closing the pane', async () => {
    host.answer = () => ({ reject: 'pane not found: pane-2' });
    await expect(TerminalPane.attach(config, 'pane-2', '', r.deps)).rejects.toBe('pane not found: pane-2');
    expect(host.calls('close_pty')).toEqual([]);
  });
});

describe('size reports', () => {
  test('three size changes within 40 ms send one resize_pty with the last size', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const pane = await TerminalPane.create(config, {}, r.deps);
    for (const [cols, rows] of [
      [100, 30],
      [110, 31],
      [120, 32],
    ]) {
      Object.assign(r.size, { cols, rows });
      pane.refit();
      vi.advanceTimersByTime(15);
    }
    expect(host.calls('resize_pty')).toEqual([]);
    vi.advanceTimersByTime(25);
    expect(host.calls('resize_pty')).toEqual([{ paneId: 'pane-1', cols: 120, rows: 32 }]);
    // A refit that ends at the size last seen sends nothing.
    pane.refit();
    Object.assign(r.size, { cols: 90, rows: 20 });
    pane.refit();
    Object.assign(r.size, { cols: 120, rows: 32 });
    pane.refit();
    vi.advanceTimersByTime(100);
    expect(host.calls('resize_pty')).toHaveLength(2);
    expect(host.calls('resize_pty')[1]).toEqual({ paneId: 'pane-1', cols: 120, rows: 32 });
  });

  test('a refit at the size last seen redraws the whole grid: a pane shown again is not left blank', async () => {
    const pane = await TerminalPane.create(config, {}, r.deps);
    pane.refit();
    expect(r.repaints).toEqual([[0, 23]]);
    // A new size redraws by itself through the resize.
    Object.assign(r.size, { cols: 100, rows: 30 });
    pane.refit();
    expect(r.repaints).toEqual([[0, 23]]);
    pane.refit();
    expect(r.repaints).toEqual([[0, 23], [0, 29]]);
  });

  test('a grid given to the shell from outside is shown and not reported; the next refit gives the widget\'s own back', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const pane = await TerminalPane.create(config, {}, r.deps);
    Object.assign(r.size, { cols: 100, rows: 30 });
    pane.refit();
    vi.advanceTimersByTime(100);
    // A desktop report still waiting when the phone's size comes must not undo it.
    Object.assign(r.size, { cols: 110, rows: 31 });
    pane.refit();
    pane.followShellSize(50, 20);
    vi.advanceTimersByTime(100);
    expect([pane.term.cols, pane.term.rows]).toEqual([50, 20]);
    expect(host.calls('resize_pty')).toEqual([{ paneId: 'pane-1', cols: 100, rows: 30 }]);
    pane.refit();
    vi.advanceTimersByTime(100);
    expect([pane.term.cols, pane.term.rows]).toEqual([110, 31]);
    expect(host.calls('resize_pty').at(-1)).toEqual({ paneId: 'pane-1', cols: 110, rows: 31 });
  });

  test('a report pending at disposal is not sent, a failing fit keeps the size', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const pane = await TerminalPane.create(config, {}, r.deps);
    Object.assign(r.size, { cols: 0, rows: Number.NaN });
    expect(() => pane.refit()).not.toThrow();
    expect([pane.term.cols, pane.term.rows]).toEqual([80, 24]);
    Object.assign(r.size, { cols: 100, rows: 30 });
    pane.refit();
    pane.detachDispose();
    vi.advanceTimersByTime(100);
    expect(host.calls('resize_pty')).toEqual([]);
  });
});

describe('ending', () => {
  test('dispose twice closes the pane once; detachDispose closes nothing, nor does a later dispose', async () => {
    const a = await TerminalPane.create(config, {}, r.deps);
    document.body.append(a.el);
    await Promise.all([a.dispose(), a.dispose()]);
    expect(host.calls('close_pty')).toEqual([{ paneId: 'pane-1' }]);
    expect(a.el.isConnected).toBe(false);
    expect(a.id).toBeNull();

    const b = await TerminalPane.create(config, {}, headlessRig().deps);
    b.detachDispose();
    await b.dispose();
    b.detachDispose();
    expect(host.calls('close_pty')).toHaveLength(1);
  });

  test('a failing close fails dispose after the widget is gone', async () => {
    const pane = await TerminalPane.create(config, {}, r.deps);
    host.answer = () => ({ reject: 'state lock poisoned' });
    await expect(pane.dispose()).rejects.toBe('state lock poisoned');
    expect(pane.disposed).toBe(true);
  });

  test('after disposal output, reports and input are dropped, previews and screens are empty', async () => {
    const pane = await TerminalPane.create(config, {}, r.deps);
    const heard: string[] = [];
    pane.onAppCommand = (c) => heard.push(c);
    pane.onCwdChange = (d) => heard.push(d);
    r.term().write('text');
    await flush(r.term());
    const ch = host.channelOf('onOutput');
    pane.detachDispose();
    host.send(ch, new TextEncoder().encode('late'));
    pane.sendText('x');
    pane.setFontSize(20);
    pane.applyDisplay('serif', 20);
    expect(heard).toEqual([]);
    expect(host.calls('write_pty')).toEqual([]);
    expect([pane.previewLine(), pane.serialize()]).toEqual(['', '']);
  });
});

describe('output flow', () => {
  // Captures the output handler the pane gives the core.
  function capture(): { deps: PaneDeps; handler: () => (bytes: Uint8Array) => unknown } {
    let handler: ((bytes: Uint8Array) => unknown) | undefined;
    const none = async () => undefined;
    return {
      deps: {
        ...r.deps,
        commands: {
          spawnPty: async (_opts, h) => ((handler = h), 'pane-1'),
          attachPty: async () => null,
          writePty: none,
          resizePty: none,
          closePty: none,
        },
      },
      handler: () => handler!,
    };
  }

  test('a chunk settles once the widget has processed it', async () => {
    const c = capture();
    const pane = await TerminalPane.create(config, {}, c.deps);
    let settled = false;
    const done = c.handler()(new TextEncoder().encode('abc')) as Promise<void>;
    void done.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await done;
    expect(screenText(pane.term)).toEqual(['abc']);
  });

  test('chunks in flight settle when the pane ends, later ones at once', async () => {
    const c = capture();
    const pane = await TerminalPane.create(config, {}, c.deps);
    // A widget that never gets round to processing what it was given.
    pane.term.write = () => undefined;
    const pending = [c.handler()(new Uint8Array([0x41])), c.handler()(new Uint8Array([0x42]))] as Promise<void>[];
    pane.detachDispose();
    await expect(Promise.all(pending)).resolves.toEqual([undefined, undefined]);
    await expect(c.handler()(new Uint8Array([0x43]))).resolves.toBeUndefined();
  });

  test('a move waits for the bytes sent before it however long the widget takes; after a break of the message stream, until the widget is idle', async () => {
    vi.useFakeTimers();
    const c = capture();
    const pane = await TerminalPane.create(config, {}, c.deps);
    // A widget far behind: each write is processed only when the test says so.
    const write = pane.term.write.bind(pane.term);
    const behind: (() => void)[] = [];
    pane.term.write = ((data: Uint8Array, cb?: () => void) => void behind.push(() => write(data, cb))) as typeof pane.term.write;
    let done = 0;
    void c.handler()(new Uint8Array([0x41]));
    void pane.drawn(2).then(() => done++);
    await vi.advanceTimersByTimeAsync(60_000);
    behind.shift()!();
    await vi.advanceTimersByTimeAsync(60_000);
    expect([pane.drawnBytes, done]).toEqual([1, 0]);
    void c.handler()(new Uint8Array([0x42]));
    behind.shift()!();
    await vi.advanceTimersByTimeAsync(10);
    expect(done).toBe(1);

    // Sent 4, but the stream broke with the fourth on its way: it never comes.
    // What did come is drawn first.
    void c.handler()(new Uint8Array([0x43]));
    void pane.drawn(4).then(() => done++);
    resyncChannels();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(done).toBe(1);
    behind.shift()!();
    await vi.advanceTimersByTimeAsync(500);
    expect([pane.drawnBytes, done]).toEqual([3, 1]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(done).toBe(2);
    expect(screenText(pane.term)).toEqual(['ABC']);
  });
});
