// How the page's modules may import each other.
//
// No module imports itself through others. A circle makes the order in which the
// bundle runs the modules depend on which one is imported first (a class used
// before its module ran is undefined at that moment), and it ties folders
// together that the layout keeps apart. Type-only imports count too: they are
// how such circles start.
//
// The models (ui/model/) import only each other and the records the page and the
// core exchange (core/types.ts): a package's or a widget's types would bring the
// document's library into their type-check (model/tsconfig.json) unseen.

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

/**
 * Every module name a file imports: import and export declarations, import()
 * calls and import types. Read with the parser, not the quick scanner, which
 * stops at some regular expressions and misses what follows.
 */
function moduleNames(file: string, text: string): string[] {
  const names: string[] = [];
  const visit = (node: ts.Node): void => {
    if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier) {
      if (ts.isStringLiteral(node.moduleSpecifier)) names.push(node.moduleSpecifier.text);
    } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
      const [arg] = node.arguments;
      if (arg && ts.isStringLiteral(arg)) names.push(arg.text);
    } else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument) && ts.isStringLiteral(node.argument.literal)) {
      names.push(node.argument.literal.text);
    }
    ts.forEachChild(node, visit);
  };
  visit(ts.createSourceFile(file, text, ts.ScriptTarget.Latest, false, ts.ScriptKind.TS));
  return names;
}

/** The page's own modules among the names a file imports; packages are left out. */
function localImports(file: string, names: readonly string[]): string[] {
  const found: string[] = [];
  for (const name of names) {
    if (!name.startsWith('.')) continue;
    const base = resolve(dirname(file), name);
    const target = [`${base}.ts`, join(base, 'index.ts'), base].find((p) => existsSync(p) && statSync(p).isFile());
    if (target) found.push(target);
  }
  return found;
}

function importGraph(files: readonly string[], read: (file: string) => string): Map<string, string[]> {
  return new Map(files.map((f) => [f, localImports(f, moduleNames(f, read(f)))]));
}

// Parsed once, while the tests are collected: all of ui/ takes a second or more
// on a busy machine, which a single test's time limit does not allow for.
const uiImports: ReadonlyMap<string, string[]> = new Map(
  sourceFiles(uiDir).map((f) => [f, moduleNames(f, readFileSync(f, 'utf8'))]),
);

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
  const graph = new Map([...uiImports].map(([f, names]) => [f, localImports(f, names)]));
  expect(graph.size).toBeGreaterThan(100);
  const circles = importCircles(graph).map((c) => c.map((f) => relative(uiDir, f)).join(' → '));
  expect(circles).toEqual([]);
});

test('the models import only models and the records the page and the core exchange', () => {
  const modelDir = join(uiDir, 'model');
  const allowed = (target: string) => dirname(target) === modelDir || target === join(uiDir, 'core', 'types.ts');
  const outside: string[] = [];
  const models = [...uiImports].filter(([f]) => dirname(f) === modelDir && !f.endsWith('.test.ts'));
  expect(models.length).toBeGreaterThan(5);
  for (const [file, names] of models) {
    for (const name of names) {
      if (!name.startsWith('.')) outside.push(`${relative(uiDir, file)} → ${name}`);
    }
    for (const target of localImports(file, names)) {
      if (!allowed(target)) outside.push(`${relative(uiDir, file)} → ${relative(uiDir, target)}`);
    }
  }
  expect(outside).toEqual([]);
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

test('type-only, re-export, side-effect and type-position imports are edges; packages are not', () => {
  const dir = mkdtempSync(join(tmpdir(), 'qm-imports-'));
  try {
    for (const name of ['x', 'y', 'z', 'v']) writeFileSync(join(dir, `${name}.ts`), '');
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
        "const later = /['\"]/; void later;",
        "type V = typeof import('./v');",
      ].join('\n'),
    );
    const graph = importGraph(sourceFiles(dir), (f) => readFileSync(f, 'utf8'));
    expect(graph.get(importer)).toEqual(['x.ts', 'y.ts', 'z.ts', join('w', 'index.ts'), 'v.ts'].map((f) => join(dir, f)));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
