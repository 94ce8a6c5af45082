// The named actions that keys map to: the only vocabulary shared by the key tables, the
// settings listing and the window controllers.

import type { Direction } from './layout';

export interface ActionInfo {
  readonly label: string;
  readonly category: string;
}

/**
 * What a window controller offers to the actions. What needs a layout, a sidebar,
 * an editor or backgrounded panes is left out by a window without them (a window
 * of one detached pane), and those actions do nothing there.
 */
export interface ActionTarget {
  split?(direction: Direction): void;
  focus?(direction: Direction): void;
  focusNext?(): void;
  move?(direction: Direction): void;
  resize?(direction: Direction): void;
  toggleZoom?(): void;
  closePane(): void;
  detach?(): void;
  reattach?(): void;
  backgroundPane?(): void;
  showBackground?(): void;
  newWindow(): void;
  toggleSidebar?(): void;
  toggleEditor?(): void;
  reloadConfig(): void;
  openFileDialog(): void;
  zoomIn(): void;
  zoomOut(): void;
  zoomReset(): void;
  openSettings(): void;
}

type Handler = (target: ActionTarget) => void;

const PANES = 'Panes';
const FOCUS = 'Focus';
const MOVE_RESIZE = 'Move / Resize';
const FONT = 'Font';
const APP = 'App';
const OTHER = 'Other';

/** The order in which a listing of bindings presents the categories. */
export const actionCategories: readonly string[] = Object.freeze([PANES, FOCUS, MOVE_RESIZE, FONT, APP, OTHER]);

const table = {
  split_down: ['Split horizontally (stacked)', PANES, (t) => t.split?.('down')],
  split_right: ['Split vertically (side by side)', PANES, (t) => t.split?.('right')],
  toggle_zoom: ['Toggle zoom (maximize pane)', PANES, (t) => t.toggleZoom?.()],
  close_pane: ['Close focused pane', PANES, (t) => t.closePane()],
  detach_pane: ['Detach pane into its own window', PANES, (t) => t.detach?.()],
  reattach_pane: ['Reattach pane to the main window', PANES, (t) => t.reattach?.()],
  background_pane: ['Background pane (keep it running)', PANES, (t) => t.backgroundPane?.()],
  show_background: ['Show backgrounded panes', PANES, (t) => t.showBackground?.()],
  focus_left: ['Focus pane left', FOCUS, (t) => t.focus?.('left')],
  focus_down: ['Focus pane down', FOCUS, (t) => t.focus?.('down')],
  focus_up: ['Focus pane up', FOCUS, (t) => t.focus?.('up')],
  focus_right: ['Focus pane right', FOCUS, (t) => t.focus?.('right')],
  focus_next: ['Cycle focus to next pane', FOCUS, (t) => t.focusNext?.()],
  move_left: ['Move pane left', MOVE_RESIZE, (t) => t.move?.('left')],
  move_down: ['Move pane down', MOVE_RESIZE, (t) => t.move?.('down')],
  move_up: ['Move pane up', MOVE_RESIZE, (t) => t.move?.('up')],
  move_right: ['Move pane right', MOVE_RESIZE, (t) => t.move?.('right')],
  resize_left: ['Resize pane left', MOVE_RESIZE, (t) => t.resize?.('left')],
  resize_down: ['Resize pane down', MOVE_RESIZE, (t) => t.resize?.('down')],
  resize_up: ['Resize pane up', MOVE_RESIZE, (t) => t.resize?.('up')],
  resize_right: ['Resize pane right', MOVE_RESIZE, (t) => t.resize?.('right')],
  zoom_in: ['Increase font size', FONT, (t) => t.zoomIn()],
  zoom_out: ['Decrease font size', FONT, (t) => t.zoomOut()],
  zoom_reset: ['Reset font size', FONT, (t) => t.zoomReset()],
  open_file_dialog: ['Insert file path (picker)', APP, (t) => t.openFileDialog()],
  open_settings: ['Open Settings', APP, (t) => t.openSettings()],
  reload_config: ['Reload config', APP, (t) => t.reloadConfig()],
  new_window: ['Open a new window', APP, (t) => t.newWindow()],
  toggle_sidebar: ['Toggle file sidebar', APP, (t) => t.toggleSidebar?.()],
  toggle_editor: ['Toggle editor panel', APP, (t) => t.toggleEditor?.()],
} satisfies Record<string, readonly [string, string, Handler]>;

export type ActionName = keyof typeof table;

function build<T>(pick: (entry: (typeof table)[ActionName]) => T): Readonly<Record<ActionName, T>> {
  const out = {} as Record<ActionName, T>;
  for (const name of Object.keys(table) as ActionName[]) out[name] = pick(table[name]);
  return Object.freeze(out);
}

/** Label and category of every action, in listing order. */
export const actionCatalog: Readonly<Record<ActionName, ActionInfo>> = build(([label, category]) =>
  Object.freeze({ label, category }),
);

export const actionHandlers: Readonly<Record<ActionName, Handler>> = build(([, , handler]) => handler);

export function isActionName(name: string): name is ActionName {
  return Object.hasOwn(table, name);
}

/** How a listing shows a bound name: unknown names go under "Other", labelled by name. */
export function actionInfoOf(name: string): ActionInfo {
  return isActionName(name) ? actionCatalog[name] : { label: name, category: OTHER };
}

/** Runs a bound action on a controller; a name outside the catalogue does nothing. */
export function runAction(name: string, target: ActionTarget): void {
  if (isActionName(name)) actionHandlers[name](target);
}
