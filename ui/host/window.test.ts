// @vitest-environment jsdom
import { beforeEach, expect, test } from 'vitest';

import { deliver } from './client';
import { confirm } from './dialog';
import { getCurrentWindow, WebviewWindow } from './window';

let posted: { cmd: string; args: Record<string, unknown> }[] = [];
let answer: (cmd: string, args: Record<string, unknown>) => unknown;

beforeEach(() => {
  posted = [];
  answer = () => null;
  window.__qmWindowLabel = 'main';
  window.webkit = {
    messageHandlers: {
      qm: {
        postMessage: async (m) => {
          const args = JSON.parse(m.args);
          posted.push({ cmd: m.cmd, args });
          try {
            return { ok: true, value: answer(m.cmd, args) };
          } catch (e) {
            return { ok: false, error: e };
          }
        },
      },
    },
  };
});

const tick = () => new Promise((r) => setTimeout(r, 0));

// Registers a close-request handler and gives a function that plays the host's close request.
async function closeRequests(handler: Parameters<WebviewWindow['onCloseRequested']>[0]) {
  answer = (cmd) => (cmd === 'plugin:event|listen' ? 3 : null);
  await getCurrentWindow().onCloseRequested(handler);
  const listen = posted.find((p) => p.cmd === 'plugin:event|listen')!;
  expect(listen.args.event).toBe('host://close-requested');
  const channel = (listen.args.handler as { __qmChannel: number }).__qmChannel;
  let i = 0;
  return async () => {
    posted = [];
    deliver([{ c: channel, i: i++, j: { event: 'host://close-requested', id: 3, payload: null } }]);
    await tick();
    await tick();
    return posted.map((p) => p.cmd);
  };
}

test('a close request destroys the window unless the handler vetoes it', async () => {
  let veto = true;
  const request = await closeRequests(async (e) => {
    if (veto) e.preventDefault();
  });
  expect(await request()).toEqual([]);
  veto = false;
  expect(await request()).toEqual(['plugin:window|destroy']);
  expect(posted[0].args).toEqual({ label: 'main' });
});

test('a handler that fails still lets the window go', async () => {
  const request = await closeRequests(() => {
    throw new Error('broken');
  });
  expect(await request()).toEqual(['plugin:window|destroy']);
});

test('only the current window can take its close requests', async () => {
  await expect(new WebviewWindow('detached-pane-1-0').onCloseRequested(() => undefined)).rejects.toMatch(/own window/);
  expect(posted).toEqual([]);
});

test('creation sends the label with the options, refusals come back as text', async () => {
  await WebviewWindow.create('qm-win-a-0', { url: 'index.html?cwd=%2Ftmp', title: 'Quillmere', width: 1024 });
  expect(posted[0]).toEqual({
    cmd: 'plugin:webview|create_webview_window',
    args: { options: { url: 'index.html?cwd=%2Ftmp', title: 'Quillmere', width: 1024, label: 'qm-win-a-0' } },
  });
  answer = () => {
    throw 'a window with the label qm-win-a-0 already exists';
  };
  await expect(WebviewWindow.create('qm-win-a-0')).rejects.toBe('a window with the label qm-win-a-0 already exists');
});

test('look-up by label, and the yes/no question', async () => {
  answer = (cmd) => (cmd === 'plugin:window|get_all_windows' ? ['main', 'detached-pane-2-0'] : true);
  expect((await WebviewWindow.getByLabel('detached-pane-2-0'))?.label).toBe('detached-pane-2-0');
  expect(await WebviewWindow.getByLabel('detached-pane-9-0')).toBeNull();
  expect(await confirm('Close this terminal?')).toBe(true);
  expect(posted.at(-1)).toEqual({ cmd: 'plugin:dialog|confirm', args: { message: 'Close this terminal?' } });
});
