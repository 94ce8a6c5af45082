import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { languages } from '@codemirror/language-data';
import { describe, expect, test } from 'vitest';

import { languageFor } from './editorLanguage';

const uiDir = path.resolve(__dirname, '..');

describe('languageFor', () => {
  test.each([
    ['/src/BUILD', 'Python'], // the catalogue's file-name pattern, not an extension
    ['/src/x.py', 'Python'],
    ['/src/mod.lua', 'Lua'],
    ['C:\\src\\main.rs', 'Rust'],
    ['/src/x.unknownext', null],
    ['/src/a.PY', null], // extensions match case-sensitively
    ['/src/Makefile.bak', null],
  ])('%s -> %s', (file, name) => {
    expect(languageFor(file)?.name ?? null).toBe(name);
  });

  test('the catalogue describes 143 languages', () => {
    expect(languages).toHaveLength(143);
  });
});

test('the lock file holds one copy of each editor core package, at the pinned version', () => {
  const lock = JSON.parse(readFileSync(path.join(uiDir, 'package-lock.json'), 'utf8')) as {
    packages: Record<string, { version: string }>;
  };
  const pinned = (JSON.parse(readFileSync(path.join(uiDir, 'package.json'), 'utf8')) as { dependencies: Record<string, string> })
    .dependencies;
  for (const name of ['@codemirror/state', '@codemirror/view', '@codemirror/language', '@codemirror/commands', '@lezer/highlight']) {
    const copies = Object.keys(lock.packages).filter((p) => p.endsWith(`node_modules/${name}`));
    expect(copies, name).toEqual([`node_modules/${name}`]);
    expect(lock.packages[copies[0]].version, name).toBe(pinned[name]);
  }
});

interface Metafile {
  outputs: Record<string, { imports: { path: string; kind: string }[]; inputs: Record<string, unknown>; entryPoint?: string }>;
}

// A second copy of a language in the code every page loads would defeat loading it on demand.
test('a language package and a line-based mode are scripts apart, loaded only on demand', () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'qm-ui-build-'));
  try {
    const metaPath = path.join(dir, 'meta.json');
    execFileSync('node', [path.join(uiDir, 'scripts/build.mjs'), path.join(dir, 'dist'), metaPath], { cwd: uiDir });
    const { outputs } = JSON.parse(readFileSync(metaPath, 'utf8')) as Metafile;
    const holding = (input: string): string[] => Object.keys(outputs).filter((o) => input in outputs[o].inputs);
    // Everything that loads as soon as the editor's code has loaded.
    const loadedWith = (start: string[]): Set<string> => {
      const seen = new Set<string>();
      const queue = [...start];
      while (queue.length > 0) {
        const out = queue.pop()!;
        if (seen.has(out)) continue;
        seen.add(out);
        for (const i of outputs[out].imports) if (i.kind === 'import-statement') queue.push(i.path);
      }
      return seen;
    };
    const main = Object.keys(outputs).filter((o) => outputs[o].entryPoint === 'main.ts');
    const eager = loadedWith([...main, ...holding('sidebar/editor.ts')]);
    expect(holding('sidebar/editor.ts')).toHaveLength(1);

    const python = holding('node_modules/@codemirror/lang-python/dist/index.js');
    const lua = holding('node_modules/@codemirror/legacy-modes/mode/lua.js');
    expect(python).toHaveLength(1);
    expect(lua).toHaveLength(1);
    expect(python[0]).not.toBe(lua[0]);
    for (const lang of [python[0], lua[0]]) expect(eager.has(lang), lang).toBe(false);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}, 60_000);
