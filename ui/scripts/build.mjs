// Builds the front end into one folder: the page, the stylesheet and the main
// script under content-hashed names in /assets/, plus every chunk that the main
// script imports on demand. Usage: node scripts/build.mjs [outdir [metafile]]
// The metafile (esbuild's record of which inputs went into which output, and how
// the outputs import one another) is written only when asked for, outside outdir,
// since every file in outdir goes into the executable.
import { build } from 'esbuild';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outDir = path.resolve(process.argv[2] ?? path.join(uiDir, 'dist'));
const metaFile = process.argv[3] ? path.resolve(process.argv[3]) : null;

await rm(outDir, { recursive: true, force: true });
await mkdir(outDir, { recursive: true });

const result = await build({
  absWorkingDir: uiDir,
  entryPoints: { index: 'main.ts' },
  bundle: true,
  splitting: true,
  format: 'esm',
  target: 'es2022',
  minify: true,
  legalComments: 'none',
  outdir: outDir,
  entryNames: 'assets/[name]-[hash]',
  chunkNames: 'assets/[name]-[hash]',
  assetNames: 'assets/[name]-[hash]',
  publicPath: '/',
  metafile: true,
  logLevel: 'warning',
});

// Find the entry's script and stylesheet to link from the page.
let script;
let style;
for (const [file, meta] of Object.entries(result.metafile.outputs)) {
  if (meta.entryPoint === 'main.ts') {
    script = '/' + path.relative(outDir, path.resolve(uiDir, file)).split(path.sep).join('/');
    if (meta.cssBundle) style = '/' + path.relative(outDir, path.resolve(uiDir, meta.cssBundle)).split(path.sep).join('/');
  }
}
if (!script || !style) throw new Error('the build produced no entry script or stylesheet');

const page = (await readFile(path.join(uiDir, 'index.html'), 'utf8'))
  .replace('src="/assets/index.js"', `src="${script}"`)
  .replace('href="/assets/index.css"', `href="${style}"`);
if (!page.includes(script) || !page.includes(style)) throw new Error('index.html lost its script or stylesheet link');
await writeFile(path.join(outDir, 'index.html'), page);
if (metaFile) await writeFile(metaFile, JSON.stringify(result.metafile));
