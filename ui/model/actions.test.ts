import { describe, expect, it, vi } from 'vitest';
import { actionCatalog, actionCategories, actionHandlers, actionInfoOf, runAction, type ActionTarget } from './actions';

function recordingTarget(): { target: ActionTarget; calls: unknown[][] } {
  const calls: unknown[][] = [];
  const target = new Proxy({} as ActionTarget, {
    get: (_t, op: string) => (...args: unknown[]) => calls.push([op, ...args]),
  });
  return { target, calls };
}

describe('action catalogue', () => {
  it('holds the 30 actions in order with their categories', () => {
    const names = Object.keys(actionCatalog);
    expect(names).toEqual([
      'split_down', 'split_right', 'toggle_zoom', 'close_pane', 'detach_pane', 'reattach_pane',
      'background_pane', 'show_background', 'focus_left', 'focus_down', 'focus_up', 'focus_right',
      'focus_next', 'move_left', 'move_down', 'move_up', 'move_right', 'resize_left', 'resize_down',
      'resize_up', 'resize_right', 'zoom_in', 'zoom_out', 'zoom_reset', 'open_file_dialog',
      'open_settings', 'reload_config', 'new_window', 'toggle_sidebar', 'toggle_editor',
    ]);
    const counts = new Map<string, number>();
    for (const info of Object.values(actionCatalog)) counts.set(info.category, (counts.get(info.category) ?? 0) + 1);
    expect([...counts]).toEqual([
      ['Panes', 8],
      ['Focus', 5],
      ['Move / Resize', 8],
      ['Font', 3],
      ['App', 6],
    ]);
    expect(actionCategories).toEqual(['Panes', 'Focus', 'Move / Resize', 'Font', 'App', 'Other']);
    expect(actionCatalog.split_down).toEqual({ label: 'Split horizontally (stacked)', category: 'Panes' });
    expect(actionCatalog.open_file_dialog).toEqual({ label: 'Insert file path (picker)', category: 'App' });
  });

  it('has one handler per catalogue entry and no others', () => {
    expect(Object.keys(actionHandlers)).toEqual(Object.keys(actionCatalog));
  });

  it.each([
    ['split_down', ['split', 'down']],
    ['split_right', ['split', 'right']],
    ['focus_up', ['focus', 'up']],
    ['focus_next', ['focusNext']],
    ['move_left', ['move', 'left']],
    ['resize_down', ['resize', 'down']],
    ['toggle_zoom', ['toggleZoom']],
    ['close_pane', ['closePane']],
    ['detach_pane', ['detach']],
    ['reattach_pane', ['reattach']],
    ['background_pane', ['backgroundPane']],
    ['show_background', ['showBackground']],
    ['zoom_in', ['zoomIn']],
    ['zoom_out', ['zoomOut']],
    ['zoom_reset', ['zoomReset']],
    ['open_file_dialog', ['openFileDialog']],
    ['open_settings', ['openSettings']],
    ['reload_config', ['reloadConfig']],
    ['new_window', ['newWindow']],
    ['toggle_sidebar', ['toggleSidebar']],
    ['toggle_editor', ['toggleEditor']],
  ])('runAction(%j) calls %j once', (name, call) => {
    const { target, calls } = recordingTarget();
    runAction(name, target);
    expect(calls).toEqual([call]);
  });

  it('does nothing for a name outside the catalogue', () => {
    const target = new Proxy({} as ActionTarget, { get: () => vi.fn(() => { throw new Error('called'); }) });
    for (const name of ['no_such_action', 'constructor', '__proto__', 'toString', '']) {
      expect(() => runAction(name, target)).not.toThrow();
    }
  });

  it('runs on a window that offers only what every window has, doing nothing for the rest', () => {
    const calls: string[] = [];
    const record = (op: string) => () => void calls.push(op);
    const target: ActionTarget = {
      closePane: record('closePane'),
      newWindow: record('newWindow'),
      reloadConfig: record('reloadConfig'),
      openFileDialog: record('openFileDialog'),
      zoomIn: record('zoomIn'),
      zoomOut: record('zoomOut'),
      zoomReset: record('zoomReset'),
      openSettings: record('openSettings'),
    };
    for (const name of Object.keys(actionCatalog)) expect(() => runAction(name, target)).not.toThrow();
    expect(calls).toEqual(['closePane', 'zoomIn', 'zoomOut', 'zoomReset', 'openFileDialog', 'openSettings', 'reloadConfig', 'newWindow']);
  });

  it('lists unknown names under Other with the name as label', () => {
    expect(actionInfoOf('frobnicate')).toEqual({ label: 'frobnicate', category: 'Other' });
    expect(actionInfoOf('constructor')).toEqual({ label: 'constructor', category: 'Other' });
    expect(actionInfoOf('zoom_in')).toBe(actionCatalog.zoom_in);
  });
});
