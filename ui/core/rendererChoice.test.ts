import { beforeEach, describe, expect, test } from 'vitest';

import { isSoftwareRenderer, resetRendererChoice, useWebglRenderer } from './rendererChoice';

describe('the renderer choice', () => {
  beforeEach(() => resetRendererChoice());

  test.each([
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['softpipe', true],
    ['Google SwiftShader', true],
    ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)', true],
    ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', false],
    ['AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)', false],
    ['NVIDIA GeForce GTX 1080/PCIe/SSE2', false],
    ['', false],
  ])('%s runs in software: %s', (name, software) => {
    expect(isSoftwareRenderer(name)).toBe(software);
  });

  test.each([
    ['a graphics card', 'Mesa Intel(R) UHD Graphics 620', true],
    ['software rendering', 'llvmpipe (LLVM 15.0.6, 256 bits)', false],
    ['a renderer that tells no name', '', true],
    ['the name this engine gives every page', 'Apple GPU', true],
    ['no WebGL 2 at all', null, false],
  ])('with %s the WebGL add-on is used: %s', (_what, name, webgl) => {
    expect(useWebglRenderer(() => false, () => name)).toBe(webgl);
  });

  test('the host\'s word that its GL runs in software outweighs a name that says nothing', () => {
    let asked = false;
    expect(
      useWebglRenderer(
        () => true,
        () => {
          asked = true;
          return 'Apple GPU';
        },
      ),
    ).toBe(false);
    expect(asked).toBe(false);
  });

  test('a probe that throws leaves the DOM renderer, and the machine is asked once per page', () => {
    let asked = 0;
    const throwing = (): string => {
      asked++;
      throw new Error('context creation failed');
    };
    expect(useWebglRenderer(() => false, throwing)).toBe(false);
    expect(useWebglRenderer(() => false, throwing)).toBe(false);
    expect(asked).toBe(1);
  });
});
