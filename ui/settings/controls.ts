// The small form controls that the settings window, its Remote section and the
// pairing prompt are built from, and the dimmed overlay they sit on. Every text
// reaches the page as text content, never as markup: labels here can hold names
// that came from outside (phone names, paths).

type Props<K extends keyof HTMLElementTagNameMap> = Partial<Omit<HTMLElementTagNameMap[K], 'class'>> & {
  class?: string;
};

/**
 * An element of `tag`: `class` becomes the class attribute, every other property is
 * assigned to the element as it is (textContent, title, type, value, checked, ...).
 */
export function buildEl<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  props: Props<K> = {},
  ...children: Node[]
): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined) continue;
    if (key === 'class') el.setAttribute('class', String(value));
    else (el as unknown as Record<string, unknown>)[key] = value;
  }
  el.append(...children);
  return el;
}

export const note = (text: string): HTMLParagraphElement => buildEl('p', { class: 'qm-note', textContent: text });

export const subhead = (text: string): HTMLHeadingElement => buildEl('h3', { class: 'qm-subhead', textContent: text });

export const emptyText = (text: string): HTMLParagraphElement => buildEl('p', { class: 'qm-empty', textContent: text });

/**
 * A labelled field around `control`. The settings window uses a `label` so that a
 * click on the text reaches the control; the Remote section uses a `div`.
 */
export function field(
  label: string,
  hint: string | null,
  control: Node,
  outer: 'label' | 'div' = 'label',
): HTMLLabelElement | HTMLDivElement {
  const text = buildEl('div', { class: 'qm-field-text' }, buildEl('span', { class: 'qm-label', textContent: label }));
  if (hint) text.append(buildEl('span', { class: 'qm-hint', textContent: hint }));
  return buildEl(outer, { class: 'qm-field' }, text, control);
}

export interface ToggleRow {
  row: HTMLLabelElement;
  input: HTMLInputElement;
}

/** A switch row; `onChange` gets the box's new state on every change. */
export function toggleRow(
  label: string,
  description: string,
  on: boolean,
  onChange: (on: boolean) => void,
  disabled = false,
): ToggleRow {
  const input = buildEl('input', { class: 'qm-switch-input', type: 'checkbox', checked: on, disabled });
  input.addEventListener('change', () => onChange(input.checked));
  const row = buildEl(
    'label',
    { class: 'qm-toggle-row' },
    buildEl(
      'div',
      { class: 'qm-toggle-text' },
      buildEl('span', { class: 'qm-toggle-label', textContent: label }),
      buildEl('span', { class: 'qm-toggle-desc', textContent: description }),
    ),
    buildEl('span', { class: 'qm-switch' }, input, buildEl('span', { class: 'qm-switch-track' })),
  );
  return { row, input };
}

export function chip(text: string, onClick: () => void, active = false): HTMLButtonElement {
  const el = buildEl('button', { class: active ? 'qm-chip active' : 'qm-chip', type: 'button', textContent: text });
  el.addEventListener('click', onClick);
  return el;
}

export const choiceRow = (...children: Node[]): HTMLDivElement => buildEl('div', { class: 'qm-choice' }, ...children);

export const buttonRow = (...children: Node[]): HTMLDivElement => buildEl('div', { class: 'qm-row' }, ...children);

export function button(text: string, onClick: () => void, ghost = false): HTMLButtonElement {
  const el = buildEl('button', { class: ghost ? 'qm-btn qm-btn-ghost' : 'qm-btn', type: 'button', textContent: text });
  el.addEventListener('click', onClick);
  return el;
}

export function iconButton(text: string, title: string, onClick: () => void, danger = false): HTMLButtonElement {
  const el = buildEl('button', {
    class: danger ? 'qm-icon-btn qm-danger' : 'qm-icon-btn',
    type: 'button',
    textContent: text,
    title,
  });
  el.addEventListener('click', onClick);
  return el;
}

/** A text input without spell checking; `onInput` gets the text on every keystroke. */
export function textInput(value: string, onInput: (text: string) => void, className = 'qm-input'): HTMLInputElement {
  const el = buildEl('input', { class: className, type: 'text', value, spellcheck: false });
  el.addEventListener('input', () => onInput(el.value));
  return el;
}

/**
 * Marks a field whose text is refused, with what it allows, or clears the mark
 * (`message` null). The message stands under the field's label; the stored value
 * is left alone either way.
 */
export function markInvalid(input: HTMLInputElement, message: string | null): void {
  input.classList.toggle('qm-invalid', message !== null);
  if (message === null) input.removeAttribute('aria-invalid');
  else input.setAttribute('aria-invalid', 'true');
  const home = input.closest('.qm-field')?.querySelector('.qm-field-text') ?? null;
  let note = (home ?? input.parentElement)?.querySelector<HTMLElement>('.qm-error') ?? null;
  if (message === null) {
    note?.remove();
    return;
  }
  if (!note) {
    note = buildEl('span', { class: 'qm-error' });
    if (home) home.append(note);
    else input.after(note);
  }
  note.textContent = message;
}

/** The message of a number outside [min, max]. */
export const rangeMessage = (min: number, max: number): string => `Allowed: ${min} to ${max}`;

/**
 * A number input that reports only numbers within [min, max], fractions included. An
 * empty field reads as 0. Anything not reported leaves both the field, as typed, and
 * the stored value alone, and marks the field with the allowed range.
 */
export function numberInput(
  value: number,
  min: number,
  max: number,
  onValue: (n: number) => void,
  className = 'qm-input qm-num',
): HTMLInputElement {
  const el = buildEl('input', { class: className, type: 'number', value: String(value), min: String(min), max: String(max) });
  el.addEventListener('input', () => {
    const n = Number(el.value);
    const ok = !Number.isNaN(n) && n >= min && n <= max;
    markInvalid(el, ok ? null : rangeMessage(min, max));
    if (ok) onValue(n);
  });
  return el;
}

export interface Overlay {
  overlay: HTMLDivElement;
  box: HTMLElement;
}

/**
 * The dimmed full-window layer centring `box`, appended to the page. A click on the
 * layer outside the box goes to `onOutsideClick`; the box keeps its clicks to itself.
 */
export function openOverlay(box: HTMLElement, onOutsideClick: () => void, extraClass = ''): Overlay {
  const overlay = buildEl('div', { class: extraClass ? `qm-overlay ${extraClass}` : 'qm-overlay' }, box);
  overlay.addEventListener('click', onOutsideClick);
  box.addEventListener('click', (event) => event.stopPropagation());
  document.body.append(overlay);
  return { overlay, box };
}
