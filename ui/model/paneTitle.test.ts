import { describe, expect, test } from 'vitest';

import { capTitle, MAX_TITLE_CHARS } from './paneTitle';

describe('capTitle', () => {
  test('keeps a short title and cuts a long one to whole characters', () => {
    expect(capTitle('vim notes.md')).toBe('vim notes.md');
    expect(capTitle('x'.repeat(5_000_000))).toBe('x'.repeat(MAX_TITLE_CHARS));
    // Characters outside the BMP count once and are never split in half.
    const cut = capTitle('😀'.repeat(300));
    expect(Array.from(cut)).toHaveLength(MAX_TITLE_CHARS);
    expect(cut).toBe('😀'.repeat(MAX_TITLE_CHARS));
  });
});
