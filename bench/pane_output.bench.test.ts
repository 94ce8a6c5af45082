// Runs the native pane-output benchmark (bench/pane_output_bench.cpp) and
// prints its figures: bytes/s through a pane's reader thread and output sink,
// with 0, 1, 4 and 8 remote receivers, beside the raw terminal read of the same run.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { expect, test } from 'vitest';

const buildDir = path.dirname(process.env.QM_BINARY ?? path.resolve(__dirname, '../build/quillmere'));

test('pane output: reader thread and sink against the raw terminal read', () => {
  const out = execFileSync(path.join(buildDir, 'bench/pane_output_bench'), { encoding: 'utf8', timeout: 600_000 });
  console.log(out);
  expect(out).toMatch(/4 receivers: .* of none/);
});
