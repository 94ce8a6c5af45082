// Bundles tests/e2e/page/probe.ts and runs it in the current window's page. The
// bundle uses the page's own host client (window.__qm) rather than a second copy.
import { build } from 'esbuild';
import path from 'node:path';

import type { App } from '../harness';

let bundle: Promise<string> | undefined;

function probeBundle(): Promise<string> {
  bundle ??= build({
    entryPoints: [path.join(__dirname, 'probe.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    target: 'es2022',
    logLevel: 'warning',
    plugins: [
      {
        name: 'page-client',
        setup(b) {
          b.onResolve({ filter: /\/host\/client$/ }, () => ({ path: path.join(__dirname, 'client-shim.ts') }));
        },
      },
    ],
  }).then((r) => r.outputFiles[0].text);
  return bundle;
}

export async function injectProbe(app: App): Promise<void> {
  // Run as the body of a WebDriver script, which the page's script policy does not govern.
  await app.exec(`${await probeBundle()}\nreturn true;`);
}
