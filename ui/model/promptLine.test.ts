import { describe, expect, test } from 'vitest';

import { PromptLine } from './promptLine';

const enc = (s: string): Uint8Array => new TextEncoder().encode(s);

// Each step is input ("<text>") or a prompt ("prompt"); the state after the last one.
describe('what is on the line', () => {
  test.each([
    [[], 'unknown'],
    [['prompt'], 'empty'],
    [['prompt', 'ls'], 'typed'],
    [['prompt', 'ls\r'], 'unknown'],
    [['prompt', 'ls\r', 'prompt'], 'empty'],
    // Typed ahead while the command ran: it is on the next prompt's line.
    [['prompt', 'sleep 1\r', 'echo X', 'prompt'], 'typed'],
    [['prompt', 'sleep 1\r', 'pwd\r', 'prompt'], 'empty'],
    // Ctrl+C throws the line away; the prompt after it is empty.
    [['prompt', 'rm -rf ', '\u0003', 'prompt'], 'empty'],
    // A paste with a line end inside it ran its first line and left the rest.
    [['prompt', 'a\rb', 'prompt'], 'typed'],
    // Input never seen at a prompt stays unknown.
    [['vim x'], 'unknown'],
  ])('%j gives %s', (steps, state) => {
    const line = new PromptLine();
    for (const step of steps) {
      if (step === 'prompt') line.onPrompt();
      else line.onInput(enc(step));
    }
    expect(line.state).toBe(state);
  });

  test('a wait ends at the first empty prompt, or with false at its time limit', async () => {
    const line = new PromptLine();
    line.onPrompt();
    line.onInput(enc('x'));
    const waited = line.untilEmpty(1000);
    line.onPrompt(); // still typed: "x" was never ended
    line.onInput(enc('\u0003'));
    line.onPrompt();
    await expect(waited).resolves.toBe(true);
    line.onInput(enc('y'));
    await expect(line.untilEmpty(10)).resolves.toBe(false);
  });
});
