// @vitest-environment jsdom
import { afterEach, expect, test, vi } from 'vitest';

import { holdFocus, setFocusFallback } from './focusLayers';

afterEach(() => {
  document.body.replaceChildren();
  setFocusFallback(() => undefined);
});

// An element of the page outside every overlay (a terminal's input, a field).
function control(tag = 'textarea'): HTMLElement {
  return document.body.appendChild(document.createElement(tag));
}

// An overlay with two buttons, its first focused, as the overlays open.
function overlay(): { el: HTMLElement; buttons: HTMLButtonElement[] } {
  const el = document.body.appendChild(document.createElement('div'));
  const buttons = [0, 1].map(() => el.appendChild(document.createElement('button')));
  return { el, buttons };
}

test('closing an overlay gives the focus back to what had it when it opened', () => {
  const terminal = control();
  terminal.focus();
  const o = overlay();
  const layer = holdFocus(o.el);
  o.buttons[1].focus();
  o.el.remove();
  layer.release();
  expect(document.activeElement).toBe(terminal);
});

test('focus asked for under an open overlay stays in it, and what asked never hears of it', () => {
  const terminal = control();
  const heard = vi.fn();
  terminal.addEventListener('focusin', heard);
  const o = overlay();
  holdFocus(o.el);
  o.buttons[1].focus();
  terminal.focus();
  expect(document.activeElement).toBe(o.buttons[1]);
  expect(heard).not.toHaveBeenCalled();
});

test('a prompt over the settings returns to the settings control, and the settings to the terminal', () => {
  const terminal = control();
  terminal.focus();
  const settings = overlay();
  const settingsLayer = holdFocus(settings.el);
  const input = settings.el.appendChild(document.createElement('input'));
  input.focus();
  const prompt = overlay();
  const promptLayer = holdFocus(prompt.el, 1);
  prompt.buttons[0].focus();
  prompt.el.remove();
  promptLayer.release();
  expect(document.activeElement).toBe(input);
  settings.el.remove();
  settingsLayer.release();
  expect(document.activeElement).toBe(terminal);
});

test('an overlay of lower rank opened over the prompt leaves the focus in the prompt; closing the prompt first lands in it', () => {
  const terminal = control();
  terminal.focus();
  const prompt = overlay();
  const promptLayer = holdFocus(prompt.el, 1);
  prompt.buttons[1].focus();
  const settings = overlay();
  const settingsLayer = holdFocus(settings.el);
  settings.buttons[0].focus();
  expect(document.activeElement).toBe(prompt.buttons[1]);
  prompt.el.remove();
  promptLayer.release();
  expect(settings.el.contains(document.activeElement)).toBe(true);
  settings.el.remove();
  settingsLayer.release();
  expect(document.activeElement).toBe(terminal);
});

test('an overlay closed while another is over it moves no focus, and the one above then returns past it', () => {
  const terminal = control();
  terminal.focus();
  const list = overlay();
  const listLayer = holdFocus(list.el);
  list.buttons[0].focus();
  const prompt = overlay();
  const promptLayer = holdFocus(prompt.el, 1);
  prompt.buttons[0].focus();
  list.el.remove();
  listLayer.release();
  expect(document.activeElement).toBe(prompt.buttons[0]);
  prompt.el.remove();
  promptLayer.release();
  expect(document.activeElement).toBe(terminal);
});

test('with nothing to return to (the pane is gone), the focus goes to the fallback', () => {
  const terminal = control();
  terminal.focus();
  const other = control();
  setFocusFallback(() => other.focus());
  const o = overlay();
  const layer = holdFocus(o.el);
  o.buttons[0].focus();
  terminal.remove();
  o.el.remove();
  layer.release();
  expect(document.activeElement).toBe(other);
  // Released twice: nothing more happens.
  control('input').focus();
  layer.release();
  expect(document.activeElement).not.toBe(other);
});
