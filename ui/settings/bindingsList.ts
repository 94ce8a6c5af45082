// The read-only listing of key bindings in the settings window: chords drawn as the
// keys a user presses, actions grouped by category.

import { actionCategories, type ActionInfo } from '../model/actions';
import { parseChord, type Chord } from '../model/chords';
import type { Bindings } from '../model/keymap';
import { buildEl, subhead } from './controls';

/** The order in which categories are listed; others follow in the order met. */
export const categoryOrder = actionCategories;

const OTHER = 'Other';

const KEY_NAMES: Readonly<Record<string, string>> = {
  arrowleft: '←',
  arrowright: '→',
  arrowup: '↑',
  arrowdown: '↓',
  ' ': 'Space',
};

/** "C-S-o" reads "Ctrl+Shift+O", "S-arrowleft" "Shift+←", "C--" "Ctrl+-". */
export function chordLabel(chord: Chord): string {
  const { ctrl, alt, shift, meta, key } = parseChord(chord);
  let label = (ctrl ? 'Ctrl+' : '') + (alt ? 'Alt+' : '') + (shift ? 'Shift+' : '') + (meta ? 'Win+' : '');
  if (Object.hasOwn(KEY_NAMES, key)) label += KEY_NAMES[key];
  else if (Array.from(key).length === 1) label += key.toUpperCase();
  else label += key;
  return label;
}

export interface ListedAction {
  label: string;
  chords: Chord[];
}

export interface ListedCategory {
  category: string;
  actions: ListedAction[];
}

/** The table's actions in the order of their first chord, grouped by category in listing order. */
export function groupBindings(table: Bindings, actionInfo: Readonly<Record<string, ActionInfo>>): ListedCategory[] {
  const chordsOf = new Map<string, Chord[]>();
  for (const [chord, action] of Object.entries(table)) {
    const chords = chordsOf.get(action);
    if (chords) chords.push(chord);
    else chordsOf.set(action, [chord]);
  }
  const categories = new Map<string, ListedAction[]>();
  for (const [action, chords] of chordsOf) {
    const info = Object.hasOwn(actionInfo, action) ? actionInfo[action] : { label: action, category: OTHER };
    const listed = categories.get(info.category);
    if (listed) listed.push({ label: info.label, chords });
    else categories.set(info.category, [{ label: info.label, chords }]);
  }
  const rank = (category: string): number => {
    const at = categoryOrder.indexOf(category);
    return at < 0 ? categoryOrder.length : at;
  };
  // Array sort is stable: equal ranks keep the order met.
  return [...categories]
    .map(([category, actions]) => ({ category, actions }))
    .sort((a, b) => rank(a.category) - rank(b.category));
}

/** One titled group of the listing. */
export function bindingGroups(title: string, table: Bindings, actionInfo: Readonly<Record<string, ActionInfo>>): HTMLDivElement {
  const keys = buildEl('div', { class: 'qm-keys' }, subhead(title));
  for (const { category, actions } of groupBindings(table, actionInfo)) {
    const group = buildEl('div', { class: 'qm-key-group' }, buildEl('div', { class: 'qm-key-cat', textContent: category }));
    for (const { label, chords } of actions) {
      group.append(
        buildEl(
          'div',
          { class: 'qm-key-row' },
          buildEl('div', { class: 'qm-key-chords' }, ...chords.map((c) => buildEl('kbd', { class: 'qm-kbd', textContent: chordLabel(c) }))),
          buildEl('span', { class: 'qm-key-label', textContent: label }),
        ),
      );
    }
    keys.append(group);
  }
  return keys;
}
