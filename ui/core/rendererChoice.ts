// Which renderer a terminal widget draws with. The WebGL add-on redraws the
// whole grid for every frame and the web engine composites the whole canvas:
// cheap on a graphics card, but where WebGL itself runs in software (Mesa's
// llvmpipe under a virtual display, for one) every frame, a typed key or a
// cursor blink, costs a full-window rasterization. The widget's DOM renderer
// repaints only the rows that changed. Measured under Xvfb with llvmpipe, both
// in one run (bench/key_to_glyph.bench.test.ts, a heavily loaded machine): a
// typed key's glyph showed after a median of 102 ms with the DOM renderer
// against 161 ms with WebGL in a 1024×680 window, 385 against 827 ms beside a
// flooding pane, 822 against 997 ms at 1600×1200.

declare global {
  interface Window {
    /** Set by the host before the page runs: its GL, WebGL's too, runs on the processor. */
    readonly __qmSoftwareGL?: boolean;
  }
}

/** Renderer names of WebGL implementations that run on the processor. */
const SOFTWARE_RENDERER = /llvmpipe|softpipe|swrast|lavapipe|swiftshader|software|microsoft basic render/i;

/**
 * The renderer name WebGL reports here (the driver's, where the engine tells
 * it), '' when it tells none, or null when WebGL 2 is not available at all.
 */
export function webglRendererName(): string | null {
  const canvas = document.createElement('canvas');
  const gl = canvas.getContext('webgl2');
  if (!gl) return null;
  try {
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
    return typeof name === 'string' ? name : '';
  } finally {
    // A page may hold only a few contexts at once; this one is done.
    gl.getExtension('WEBGL_lose_context')?.loseContext();
  }
}

/** True when the renderer name says WebGL runs in software. */
export function isSoftwareRenderer(name: string): boolean {
  return SOFTWARE_RENDERER.test(name);
}

let choice: boolean | null = null;

/**
 * Whether terminals load the WebGL add-on: wherever WebGL is there and is not
 * known to run in software, by the host's word or by the renderer's name (a
 * name that says nothing keeps the add-on; this engine masks it). Asked once
 * per page: the machine does not change under it.
 */
export function useWebglRenderer(
  hostSaysSoftware: () => boolean = () => window.__qmSoftwareGL === true,
  rendererName: () => string | null = webglRendererName,
): boolean {
  if (choice === null) {
    let name: string | null;
    try {
      name = hostSaysSoftware() ? null : rendererName();
    } catch {
      name = null;
    }
    choice = name !== null && !isSoftwareRenderer(name);
  }
  return choice;
}

/** Forgets the choice (for tests). */
export function resetRendererChoice(): void {
  choice = null;
}
