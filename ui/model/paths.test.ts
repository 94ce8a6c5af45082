import { describe, expect, it } from 'vitest';
import {
  baseName,
  dirName,
  hasRawBytes,
  isDrivePath,
  resolvePath,
  shellQuote,
  shellQuotePath,
  shortenPath,
  tailSegments,
  toPosixPath,
} from './paths';

describe('path helpers', () => {
  it.each([
    ['C:\\Users\\me', '/c/Users/me'],
    ['D:/', '/d/'],
    ['c:\\\\x\\y', '/c/x/y'],
    ['C:', 'C:'],
    ['rel\\path', 'rel\\path'],
    ['/home/me/a\\b', '/home/me/a\\b'],
  ])('toPosixPath(%j) is %j', (input, expected) => {
    expect(toPosixPath(input)).toBe(expected);
  });

  it.each([
    ['C:\\x', true],
    ['z:/', true],
    ['C:', false],
    ['1:/x', false],
    ['/c/x', false],
  ])('isDrivePath(%j) is %j', (input, expected) => {
    expect(isDrivePath(input)).toBe(expected);
  });

  it.each([
    ['/a/b/', 'b'],
    ['/', '/'],
    ['', ''],
    ['C:\\', 'C:'],
    ['C:\\Users\\me\\', 'me'],
    ['/x/a\\b', 'a\\b'],
  ])('baseName(%j) is %j', (input, expected) => {
    expect(baseName(input)).toBe(expected);
  });

  it.each([
    ['/home/u/src/a.txt', '/home/u/src'],
    ['/a.txt', null],
    ['a.txt', null],
    ['/x/a\\b.txt', '/x'],
    ['x\\y', null],
    ['C:\\src\\a.txt', 'C:\\src'],
    ['C:/src/a.txt', 'C:/src'],
    ['C:\\a.txt', 'C:\\'],
  ])('dirName(%j) is %j', (input, expected) => {
    expect(dirName(input)).toBe(expected);
  });

  it.each([
    ['/home/me/', 'a.txt', '/home/me/a.txt'],
    ['/home/me//', 'a.txt', '/home/me/a.txt'],
    ['/home/me\\', 'a.txt', '/home/me\\/a.txt'],
    ['C:\\work\\', 'a.txt', 'C:\\work/a.txt'],
    ['/home/me', 'D:\\x', 'D:\\x'],
    ['/home/me', '/etc/x', '/etc/x'],
    [null, 'a.txt', 'a.txt'],
  ])('resolvePath(%j, %j) is %j', (dir, path, expected) => {
    expect(resolvePath(dir, path)).toBe(expected);
  });

  it.each([
    ['~/projects/project-x/mobile-app', 0, '~/projects/.../mobile-app'],
    ['~/projects/project-x/mobile-app', 1, 'mobile-app'],
    ['~/projects/project-x/mobile-app', 2, 'project-x/mobile-app'],
    ['~/projects/project-x/mobile-app', 4, '~/projects/project-x/mobile-app'],
    ['~/projects/project-x/mobile-app', 9, '~/projects/project-x/mobile-app'],
    ['/a/b', 0, '/a/b'],
    ['/a/b/c', 0, '/a/.../c'],
    ['/a/b/c', 2, 'b/c'],
  ])('tailSegments(%j, %j) is %j', (path, n, expected) => {
    expect(tailSegments(path, n)).toBe(expected);
  });

  it.each([
    ['/c/Users/me/projects/app/src/main.rs', 30, 'c/\u2026/src/main.rs'],
    ['/c/Users/me/projects/app/src/main.rs', 60, '/c/Users/me/projects/app/src/main.rs'],
    ['/a-very-long-first-segment/another-very-long-segment', 10, '/a-very-long-first-segment/another-very-long-segment'],
    ['/home/someone/a-very-long-directory-name/file.txt', 20, '\u2026/file.txt'],
    ['C:\\Users\\me\\projects\\app\\src\\main.rs', 30, 'C:\\\u2026\\src\\main.rs'],
    // A backslash in a native path is part of a name, not a separator.
    ['/home/me/dir\\with\\backslashes/x/y.txt', 20, 'home/\u2026/x/y.txt'],
  ])('shortenPath(%j, %j) is %j', (path, max, expected) => {
    expect(shortenPath(path, max)).toBe(expected);
  });

  it('shortens to 32 by default', () => {
    const p = '/home/me/projects/some-app/src/lib/util.ts';
    expect(shortenPath(p)).toBe('home/\u2026/lib/util.ts');
    expect(shortenPath('/short/path')).toBe('/short/path');
  });
});

describe('shell quoting', () => {
  it.each([
    ['abc', 'abc'],
    ['/c/projects/file_1.txt', '/c/projects/file_1.txt'],
    ['user@host:a,b+c=d%e', 'user@host:a,b+c=d%e'],
    ['', "''"],
    ['a b', "'a b'"],
    ["it's", "'it'\\''s'"],
    ['~/a', "'~/a'"],
    ['$HOME', "'$HOME'"],
    ['C:\\x', "'C:\\x'"],
    ['a;rm -rf ~', "'a;rm -rf ~'"],
    ['caf\u00e9', "'caf\u00e9'"],
  ])('shellQuote(%j) is %j', (input, expected) => {
    expect(shellQuote(input)).toBe(expected);
  });

  it.each([
    ['newline', '/tmp/a\nrm -rf ~'],
    ['carriage return', '/tmp/a\r'],
    ['tab', '/tmp/a\tb'],
    ['NUL', '/tmp/\u0000'],
    ['ETX (Ctrl+C)', '/tmp/\u0003x'],
    ['ESC', '/tmp/\u001b[31m'],
    ['DEL', '/tmp/\u007f'],
    ['C1 CSI', '/tmp/\u009b2J'],
    ['C1 NEL', '/tmp/\u0085'],
    ['a byte that is not UTF-8', '/tmp/a\udcff'],
  ])('refuses a path with %s', (_name, path) => {
    expect(shellQuotePath(path)).toBeNull();
  });

  it.each([
    ['/tmp/a\udcff', true],
    ['/tmp/\udcff\udcfe', true],
    ['/tmp/\ud800', true],
    ['/tmp/\ud800x', true],
    ['/tmp/\ud800\udc80', false], // U+10080, a pair whose low half is in the escape range
    ['/tmp/\ud83d\ude00', false],
    ['/tmp/\ufffd', false],
    ['', false],
  ])('hasRawBytes(%j) is %s', (path, raw) => {
    expect(hasRawBytes(path)).toBe(raw);
  });

  it('quotes every other path like shellQuote', () => {
    for (const p of ['/tmp/plain', "/tmp/it's here", '/tmp/\u00a0nbsp', '/tmp/\u00ff', '']) {
      expect(shellQuotePath(p)).toBe(shellQuote(p));
    }
  });
});
