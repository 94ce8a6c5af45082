import { defineConfig } from 'vitest/config';

// Front-end unit tests: beside the code in ui/ and under tests/ui/.
export default defineConfig({
  test: {
    root: '..',
    include: ['ui/**/*.test.ts', 'tests/ui/**/*.test.ts'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    // `make test` runs this suite on two cores beside the sanitizer build, where the
    // QR cases that check every mask against python-qrcode take several seconds
    // each; the default 5 s would fail them for the machine's speed.
    testTimeout: 60_000,
  },
});
