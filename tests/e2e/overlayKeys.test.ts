// Keys go only where the user sees the focus, with real X key events: while a
// phone's pairing prompt is open no key reaches the terminal behind it (Tab
// walks the prompt's own buttons, Enter presses the focused one), and when it
// closes the focus is back where it was: at the shell, or at the settings
// window's control the user was typing into.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, waitFor } from './harness';
import { screen, sleep, startAtPrompt, waitScreen } from './panePage';
import { Phone } from './phone';
import { xKeys, xType } from './xkeys';

interface Status {
  port: number;
  fingerprint: string;
  pairing: { code: string } | null;
}

// The prompt swallows every key for its first half second.
const PROMPT_ARMED_AFTER_MS = 700;

describe('the pairing prompt holds the keyboard', () => {
  let app: App;
  let phone: Phone;
  let pane: string;

  beforeAll(async () => {
    ({ app, pane } = await startAtPrompt());
    await app.invoke('remote_enable', { config: { bind: 'loopback', port: 0, allowResize: true } });
  });
  afterAll(async () => {
    phone?.close();
    await app?.quit();
  });

  // A phone on a connection of its own asks to pair; resolves once the prompt shows.
  async function phoneAsksToPair(): Promise<void> {
    const status = await app.invoke<Status>('remote_pairing_start');
    phone?.close();
    phone = Phone.start();
    await phone.request('connect', { port: status.port, fingerprint: status.fingerprint });
    await phone.request('send', {
      message: { type: 'pair', proto: 1, code: status.pairing!.code, deviceName: 'Pixel 8', platform: 'android' },
    });
    await waitFor('the prompt', () => app.exec<boolean>('return document.querySelector(".remote-prompt") !== null').then((y) => y || undefined));
    await sleep(PROMPT_ARMED_AFTER_MS);
  }
  const promptOpen = (): Promise<boolean> => app.exec<boolean>('return document.querySelector(".remote-prompt") !== null');

  test('Tab, Tab, Enter with a command typed at the shell: the prompt answers, the command stays unrun until Enter reaches the shell', async () => {
    xType(app, 'main', 'echo LEAKED_$((6*7))');
    await waitScreen(app, pane, /echo LEAKED_\$\(\(6\*7\)\)$/);
    await phoneAsksToPair();
    // Tab to Allow, Tab round to Deny, Enter presses Deny; a stray key is swallowed.
    xKeys(app, 'main', 'Tab', 'Tab', 'x', 'Return');
    await waitFor('the prompt to close', async () => ((await promptOpen()) ? undefined : true));
    await sleep(500);
    const lines = (await screen(app, pane)).filter((l) => l !== '');
    expect(lines.some((l) => l.includes('LEAKED_42'))).toBe(false);
    expect(lines.at(-1)).toMatch(/echo LEAKED_\$\(\(6\*7\)\)$/);
    expect(await app.invoke<{ devices: unknown[] }>('remote_status').then((s) => s.devices)).toEqual([]);
    // The focus is back at the shell: the next Enter runs the line.
    xKeys(app, 'main', 'Return');
    await waitScreen(app, pane, /^LEAKED_42$/);
  });

  test('Shift+Tab walks the buttons the other way: Enter then presses Allow', async () => {
    await phoneAsksToPair();
    xKeys(app, 'main', 'shift+Tab', 'Return');
    await waitFor('the prompt to close', async () => ((await promptOpen()) ? undefined : true));
    const paired = await phone.request<{ type: string }>('recv_text');
    expect(paired.type).toBe('paired');
  });

  test('closing over the settings window gives the focus back to its control: typing lands in it, not in the shell', async () => {
    xKeys(app, 'main', 'ctrl+a', 'comma');
    await waitFor('the settings window', () => app.exec<boolean>('return document.querySelector(".qm-window") !== null').then((y) => y || undefined));
    await app.exec(`[...document.querySelectorAll('.qm-nav-item')].find((b) => b.textContent.endsWith('Aliases')).click();
      [...document.querySelectorAll('.qm-btn')].find((b) => b.textContent.includes('Add alias')).click();`);
    await app.exec(`document.querySelector('.qm-alias-name').focus()`);
    xType(app, 'main', 'ab');
    await phoneAsksToPair();
    xKeys(app, 'main', 'Escape');
    await waitFor('the prompt to close', async () => ((await promptOpen()) ? undefined : true));
    xType(app, 'main', 'cd');
    await waitFor('the alias name typed', () =>
      app.exec<string>(`return document.querySelector('.qm-alias-name').value`).then((v) => (v === 'abcd' ? v : undefined)),
    );
    expect(await app.exec<boolean>('return document.querySelector(".qm-window") !== null')).toBe(true);
    expect((await screen(app, pane)).some((l) => /cd$/.test(l) && !l.includes('LEAKED'))).toBe(false);
    xKeys(app, 'main', 'Escape');
    await waitFor('the settings to close', () => app.exec<boolean>('return document.querySelector(".qm-window") === null').then((y) => y || undefined));
  });
});
