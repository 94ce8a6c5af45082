import { mkdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, waitFor } from './harness';

interface Stamp {
  modifiedMs: number;
  size: number;
}

describe('file commands through the real program', () => {
  let app: App;
  let dir: string;
  beforeAll(async () => {
    app = await App.start();
    dir = path.join(app.home, 'proj');
    mkdirSync(path.join(dir, 'src'), { recursive: true });
    writeFileSync(path.join(dir, 'b.txt'), 'b');
    writeFileSync(path.join(dir, '.hidden'), '');
  });
  afterAll(async () => {
    await app?.quit();
  });

  test('read_dir lists a prepared folder, folders first', async () => {
    const listing = await app.invoke<{ path: string; parent: string; entries: { name: string; isDir: boolean; hidden: boolean }[]; truncated: boolean }>(
      'read_dir',
      { path: dir },
    );
    expect(listing.path).toBe(dir);
    expect(listing.parent).toBe(app.home);
    expect(listing.truncated).toBe(false);
    expect(listing.entries.map((e) => [e.name, e.isDir, e.hidden])).toEqual([
      ['src', true, false],
      ['.hidden', false, true],
      ['b.txt', false, false],
    ]);
    // No path: the home folder.
    expect((await app.invoke<{ path: string }>('read_dir', {})).path).toBe(app.home);
  });

  // Each byte that is not UTF-8 reaches the page as a lone surrogate (U+DC80 + byte),
  // so no two names share a path and none is an existing look-alike's; sent back,
  // such a path is refused rather than read as another file.
  test('names that are not UTF-8 keep paths of their own, which never name another file', async () => {
    const odd = path.join(app.home, 'odd');
    mkdirSync(odd);
    const raw = (...parts: (string | number)[]): Buffer =>
      Buffer.concat([Buffer.from(`${odd}/`), ...parts.map((p) => (typeof p === 'string' ? Buffer.from(p) : Buffer.from([p])))]);
    writeFileSync(raw('bad', 0xff, '.txt'), 'raw bytes');
    writeFileSync(raw('bad\ufffd.txt'), 'look-alike');
    writeFileSync(raw('a', 0xff), '');
    writeFileSync(raw('a', 0xfe), '');
    const seen = await app.run<{ name: string; tail: string[] }[]>(
      `const l = await window.__qm.invoke('read_dir', { path: arguments[0] });
       return l.entries.map((e) => ({ name: e.name, tail: [...e.path.slice(arguments[0].length + 1)].map((c) => c.charCodeAt(0).toString(16)) }));`,
      odd,
    );
    const hex = (s: string): string[] => [...s].map((c) => c.charCodeAt(0).toString(16));
    // Equal shown names keep the folder's own order.
    seen.sort((x, y) => x.tail.join().localeCompare(y.tail.join()));
    expect(seen).toEqual([
      { name: 'a\ufffd', tail: [...hex('a'), 'dcfe'] },
      { name: 'a\ufffd', tail: [...hex('a'), 'dcff'] },
      { name: 'bad\ufffd.txt', tail: [...hex('bad'), 'dcff', ...hex('.txt')] },
      { name: 'bad\ufffd.txt', tail: hex('bad\ufffd.txt') },
    ]);
    const refused = await app.run<string>(
      `try { await window.__qm.invoke('read_text_file', { path: arguments[0] + '/bad\\udcff.txt' }); return 'read'; } catch (e) { return String(e); }`,
      odd,
    );
    expect(refused).not.toBe('read');
  });

  test('a save that finds the file changed on disk writes nothing', async () => {
    const file = path.join(dir, 'notes.txt');
    writeFileSync(file, 'one\n');
    const read = await app.invoke<{ content: string; stamp: Stamp }>('read_text_file', { path: file });
    expect(read.content).toBe('one\n');
    const saved = await app.invoke<Stamp>('write_text_file', { path: file, content: 'two\n', expected: read.stamp });
    expect(saved.size).toBe(4);
    // Someone else writes the file meanwhile.
    writeFileSync(file, 'three, from elsewhere\n');
    utimesSync(file, new Date(), new Date(Date.now() + 5000));
    expect(await app.invoke('write_text_file', { path: file, content: 'four\n', expected: saved })).toBeNull();
    expect(readFileSync(file, 'utf8')).toBe('three, from elsewhere\n');
    expect(await app.invoke('file_stamp', { path: path.join(dir, 'missing') })).toBeNull();
    expect(await app.invokeError('read_text_file', { path: dir })).toBe('is a directory');
  });

  test('large texts and pastes keep every byte, both ways', async () => {
    // Over 4 KiB, so the text travels beside the arguments: a byte-order mark,
    // escapes, text outside Latin-1 and a zero byte past the binary window.
    const content = `\uFEFF${'"quote" \\ tab\t é 文字 😀\r\n'.repeat(2000)}\u0000end`;
    const file = path.join(dir, 'big.txt');
    const saved = await app.run<Stamp>(
      'return await window.__qm.invokeUnordered("write_text_file", { path: arguments[0], content: arguments[1], expected: null });',
      file,
      content,
    );
    const bytes = Buffer.from(content, 'utf8');
    expect(readFileSync(file).equals(bytes)).toBe(true);
    expect(saved.size).toBe(bytes.length);
    const read = await app.invoke<{ content: string; stamp: Stamp }>('read_text_file', { path: file });
    expect(read.content === content).toBe(true);
    expect(read.stamp).toEqual(saved);
    // An ASCII file comes back as it is too.
    writeFileSync(file, 'a\n'.repeat(5000));
    expect((await app.invoke<{ content: string }>('read_text_file', { path: file })).content).toBe('a\n'.repeat(5000));

    // A refusal on the bulk route reads as on the ordinary one; a lone surrogate
    // stays in the JSON text, whose reader refuses it.
    const bulk = (args: Record<string, unknown>, cmd = 'write_text_file') =>
      app.run<unknown>(
        'try { await window.__qm.invokeUnordered(arguments[0], arguments[1]); return "resolved"; } catch (e) { return e; }',
        cmd,
        args,
      );
    const long = 'x'.repeat(5000);
    expect(await bulk({ content: long })).toBe('command write_text_file missing required key path');
    expect(await bulk({ path: file, content: long }, 'no_such_command')).toBe('command no_such_command not found');
    expect(await bulk({ path: dir, content: long, expected: null })).toBe('is a directory');
    expect(await bulk({ path: file, content: `${long}\uD800`, expected: null })).toMatch(
      /^invalid args for command write_text_file: /,
    );
    expect(readFileSync(file, 'utf8')).toBe('a\n'.repeat(5000));
  });

  test('a paste of every byte value reaches the program as it was sent, before what is typed after it', async () => {
    const out = path.join(dir, 'pasted.bin');
    const paste = Buffer.alloc(300_000);
    for (let i = 0; i < paste.length; i++) paste[i] = (i * 7) % 256;
    const typed = Buffer.from('typed after');
    const id = await app.run<string>(`
      window.__pasteOut = '';
      const ch = new window.__qm.Channel((m) => { window.__pasteOut += new TextDecoder().decode(m); });
      return await window.__qm.invoke('spawn_pty', { onOutput: ch, opts: {} });
    `);
    const write = (bytes: Buffer) =>
      app.run('await window.__qm.invoke("write_pty", { paneId: arguments[0], data: new Uint8Array(arguments[1]) });', id, [
        ...bytes,
      ]);
    // The paste follows once the terminal passes every byte through (the quotes
    // keep the typed command's echo from reading as the word).
    const total = paste.length + typed.length;
    await write(Buffer.from(`stty raw -echo; echo RE''ADY; head -c ${total} > '${out}'\r`));
    await waitFor('the raw terminal', () => app.exec<boolean>('return window.__pasteOut.includes("READY")'));
    // As a pane sends them: the paste, then keys typed before it is answered.
    await app.run(
      `const commands = [...window.__qmApp.panes.values()][0].commands;
       const [id, paste, typed] = arguments;
       await Promise.all([commands.writePty(id, new Uint8Array(paste)), commands.writePty(id, new Uint8Array(typed))]);`,
      id,
      [...paste],
      [...typed],
    );
    await waitFor('the pasted file', () => {
      try {
        return readFileSync(out).length === total || undefined;
      } catch {
        return undefined;
      }
    });
    expect(readFileSync(out).equals(Buffer.concat([paste, typed]))).toBe(true);
    await app.invoke('close_pty', { paneId: id });
  });
});
