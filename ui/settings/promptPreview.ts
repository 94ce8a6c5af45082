// The sample of the framed prompt that the settings window draws for the chosen
// prompt parts. Its colours are the prompt's own, not the theme's.

import { tailSegments } from '../model/paths';
import type { PromptInfoOpt } from '../core/types';
import { buildEl } from './controls';

/** The path the preview and the directory hint show. */
export const samplePath = '~/projects/project-x/mobile-app';

const FRAME = '#ff5555';
const USER_HOST = '#d3dad6';
const DIR = '#5aa2ff';
const BRANCH = '#ffc234';
const TIME = '#34e2e2';
const DOLLAR = '#4ce675';

function span(text: string, color: string): HTMLSpanElement {
  const el = buildEl('span', { textContent: text });
  el.style.color = color;
  return el;
}

/** Replaces the content of `el` with the two prompt lines for `info`. */
export function renderPromptPreview(el: HTMLElement, info: PromptInfoOpt): void {
  const parts: [string, string][] = [];
  if (info.user || info.host) {
    parts.push([info.user && info.host ? 'user@host' : info.user ? 'user' : 'host', USER_HOST]);
  }
  if (info.dir) parts.push([tailSegments(samplePath, info.dirSegments), DIR]);
  if (info.branch) parts.push(['main', BRANCH]);
  if (info.time) parts.push(['14:22:07', TIME]);
  if (info.exitStatus) parts.push(['✗ 1', FRAME]);

  const first = buildEl('div', {}, span('┌', FRAME));
  for (const [text, color] of parts) first.append(span('─[', FRAME), span(text, color), span(']', FRAME));
  const second = buildEl('div', {}, span('└──╼ ', FRAME), span('$', DOLLAR));
  el.replaceChildren(first, second);
}
