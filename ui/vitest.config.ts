import { defineConfig } from 'vitest/config';

// Front-end unit tests: beside the code in ui/ and under tests/ui/.
export default defineConfig({
  test: {
    root: '..',
    include: ['ui/**/*.test.ts', 'tests/ui/**/*.test.ts'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
  },
});
