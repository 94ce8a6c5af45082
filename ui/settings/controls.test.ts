// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from 'vitest';

import { buildEl, field, numberInput, openOverlay, toggleRow } from './controls';

beforeEach(() => {
  document.body.innerHTML = '';
});

function type(input: HTMLInputElement, text: string): void {
  input.value = text;
  input.dispatchEvent(new Event('input'));
}

test('buildEl sets the class attribute, assigns other properties and keeps markup as text', () => {
  const child = buildEl('span');
  const el = buildEl('button', { class: 'qm-btn qm-btn-ghost', textContent: '<b>x</b>', title: 'T', type: 'button' }, child);
  expect(el.getAttribute('class')).toBe('qm-btn qm-btn-ghost');
  expect(el.textContent).toBe('<b>x</b>');
  expect(el.querySelector('b')).toBeNull();
  expect([el.title, el.type]).toEqual(['T', 'button']);
  expect(el.lastChild).toBe(child);
  const box = buildEl('input', { type: 'checkbox', checked: true });
  expect(box.checked).toBe(true);
});

describe('numberInput from 6 to 48', () => {
  test.each([
    ['13.5', [13.5]],
    ['6', [6]],
    ['48', [48]],
    ['5', []],
    ['49', []],
    ['', []],
  ])('typing "%s" reports %j and the field keeps it', (text, reported) => {
    const seen: number[] = [];
    const input = numberInput(14, 6, 48, (n) => seen.push(n));
    expect([input.type, input.className, input.min, input.max, input.value]).toEqual(['number', 'qm-input qm-num', '6', '48', '14']);
    type(input, text);
    expect(seen).toEqual(reported);
    expect(input.value).toBe(text);
  });
});

test('toggleRow reports each change of its box, and a disabled row starts disabled', () => {
  const seen: boolean[] = [];
  const { row, input } = toggleRow('User', 'Your username', true, (on) => seen.push(on));
  expect(row.querySelector('.qm-toggle-label')?.textContent).toBe('User');
  expect(row.querySelector('.qm-switch > .qm-switch-input + .qm-switch-track')).not.toBeNull();
  expect(input.checked).toBe(true);
  document.body.append(row);
  input.click();
  input.click();
  expect(seen).toEqual([false, true]);
  expect(toggleRow('a', 'b', false, () => {}, true).input.disabled).toBe(true);
});

test('field: the label, the hint only when given, then the control, in the outer element asked for', () => {
  const control = buildEl('input');
  const f = field('Font size (px)', 'hint', control);
  expect(f.tagName).toBe('LABEL');
  expect([...f.querySelectorAll('.qm-field-text > span')].map((s) => s.className)).toEqual(['qm-label', 'qm-hint']);
  expect(f.lastChild).toBe(control);
  const plain = field('Port', null, buildEl('input'), 'div');
  expect(plain.tagName).toBe('DIV');
  expect(plain.querySelector('.qm-hint')).toBeNull();
});

test('an overlay hands clicks outside its box to its owner and none from inside', () => {
  let outside = 0;
  const inner = buildEl('button');
  const { overlay } = openOverlay(buildEl('div', { class: 'qm-window' }, inner), () => outside++);
  expect(overlay.parentElement).toBe(document.body);
  expect(overlay.classList.contains('qm-overlay')).toBe(true);
  inner.click();
  expect(outside).toBe(0);
  overlay.click();
  expect(outside).toBe(1);
});
