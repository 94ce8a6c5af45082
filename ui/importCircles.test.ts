// No module of the page imports itself through others. A circle makes the order
// in which the bundle runs the modules depend on which one is imported first (a
// class used before its module ran is undefined at that moment), and it ties
// folders together that the layout keeps apart. Type-only imports count too:
// they are how such circles start.

import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import ts from 'typescript';
import { expect, test } from 'vitest';

const uiDir = __dirname;
const SKIPPED_FOLDERS = new Set(['node_modules', 'dist']);

function sourceFiles(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) {
      if (!SKIPPED_FOLDERS.has(name) && !name.startsWith('.')) sourceFiles(path, out);
    } else if (name.endsWith('.ts') && !name.endsWith('.d.ts')) {
      out.push(path);
    }
  }
  return out;
}

/** The page's own modules a file imports; packages are left out. */
function localImports(file: string, text: string): string[] {
  const found: string[] = [];
  for (const { fileName } of ts.preProcessFile(text, true, true).importedFiles) {
    if (!fileName.startsWith('.')) continue;
    const base = resolve(dirname(file), fileName);
    const target = [`${base}.ts`, join(base, 'index.ts'), base].find((p) => existsSync(p) && statSync(p).isFile());
    if (target) found.push(target);
  }
  return found;
}

function importGraph(files: readonly string[], read: (file: string) => string): Map<string, string[]> {
  return new Map(files.map((f) => [f, localImports(f, read(f))]));
}

/** Each circle once, as the path of modules that closes it (first module repeated at the end). */
function importCircles(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  const circles: string[][] = [];
  const done = new Set<string>();
  const path: string[] = [];
  const onPath = new Set<string>();
  const visit = (file: string): void => {
    path.push(file);
    onPath.add(file);
    for (const next of graph.get(file) ?? []) {
      if (onPath.has(next)) circles.push([...path.slice(path.indexOf(next)), next]);
      else if (!done.has(next)) visit(next);
    }
    path.pop();
    onPath.delete(file);
    done.add(file);
  };
  for (const file of graph.keys()) if (!done.has(file)) visit(file);
  return circles;
}

test('no module of ui/ imports itself through others', () => {
  const graph = importGraph(sourceFiles(uiDir), (f) => readFileSync(f, 'utf8'));
  expect(graph.size).toBeGreaterThan(100);
  const circles = importCircles(graph).map((c) => c.map((f) => relative(uiDir, f)).join(' → '));
  expect(circles).toEqual([]);
});

test('a circle is found however it is imported, and reported as its path', () => {
  const graph = new Map([
    ['a', ['b']],
    ['b', ['c', 'd']],
    ['c', ['a']],
    ['d', []],
    ['e', ['e']],
  ]);
  expect(importCircles(graph)).toEqual([['a', 'b', 'c', 'a'], ['e', 'e']]);
  expect(importCircles(new Map([['a', ['b']], ['b', []]]))).toEqual([]);
});

test('type-only, re-export and side-effect imports are edges; packages are not', () => {
  const dir = mkdtempSync(join(tmpdir(), 'qm-imports-'));
  try {
    for (const name of ['x', 'y', 'z']) writeFileSync(join(dir, `${name}.ts`), '');
    mkdirSync(join(dir, 'w'));
    writeFileSync(join(dir, 'w', 'index.ts'), '');
    const importer = join(dir, 'a.ts');
    writeFileSync(
      importer,
      [
        "import type { X } from './x';",
        "import './y';",
        "export { z } from './z';",
        "import { w } from './w';",
        "import { Terminal } from '@xterm/xterm';",
        "import { gone } from './gone';",
      ].join('\n'),
    );
    const graph = importGraph(sourceFiles(dir), (f) => readFileSync(f, 'utf8'));
    expect(graph.get(importer)).toEqual(['x.ts', 'y.ts', 'z.ts', join('w', 'index.ts')].map((f) => join(dir, f)));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
