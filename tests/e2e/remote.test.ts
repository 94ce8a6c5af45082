// Remote control from the settings window with a real phone client: switched on
// for this machine only on a free port, a phone paired by the code of the QR
// drawn on screen and approved in the prompt, then watching and typing into the
// main window's pane until its device is revoked.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, Key, waitFor } from './harness';
import { prefix, sleep, waitPanes, waitPrompt, waitScreen } from './panePage';
import { Phone } from './phone';

interface Status {
  enabled: boolean;
  port: number;
  host: string | null;
  fingerprint: string;
  pairing: { code: string; payload: string } | null;
}

type Message = Record<string, unknown>;

/** Clicks the element of the selector whose text is exactly `text`. */
async function click(app: App, selector: string, text: string): Promise<void> {
  await app.exec(
    `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent === arguments[1]);
     if (!el) throw new Error('no ' + arguments[0] + ' ' + arguments[1]);
     el.click();`,
    selector,
    text,
  );
}

/** The switch row with this label: its checkbox is drawn over by the track, so the row takes the click. */
const clickSwitch = (app: App, label: string): Promise<void> =>
  app.exec(
    `[...document.querySelectorAll('.qm-remote .qm-toggle-row')]
       .find((r) => r.querySelector('.qm-toggle-label').textContent === arguments[0]).click();`,
    label,
  );

const indicator = (app: App): Promise<string> =>
  app.exec<string>(`const el = document.querySelector('.remote-indicator');
    return el.style.display === 'none' ? '' : el.textContent;`);

const fieldValue = (app: App, label: string): Promise<string | null> =>
  app.exec<string | null>(
    `const f = [...document.querySelectorAll('.qm-remote .qm-field')]
       .find((e) => e.querySelector('.qm-label').textContent === arguments[0]);
     return f ? f.querySelector('code').textContent : null;`,
    label,
  );

describe('remote control with a phone', () => {
  let app: App;
  let phone: Phone;
  let pane: string;
  let status: Status;
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'qm-e2e-qr-'));

  beforeAll(async () => {
    app = await App.start();
    phone = Phone.start();
    [pane] = await waitPanes(app, 1);
    await waitPrompt(app, pane, 30_000);
  });
  afterAll(async () => {
    phone?.close();
    await app?.quit();
    rmSync(scratch, { recursive: true, force: true });
  });

  test('switched on for this machine on a free port: the indicator and the address say where', async () => {
    await prefix(app, ',');
    await waitFor('the settings window', () => app.exec<boolean>('return document.querySelector(".qm-overlay .qm-window") !== null'));
    await click(app, '.qm-nav-item', '⇄   Remote');
    await waitFor('the Remote section', () => app.exec<boolean>('return document.querySelector(".qm-remote .qm-chip") !== null'));
    await click(app, '.qm-remote .qm-chip', 'This machine only');
    // A real entry in the port field, committed by leaving it.
    await app.exec(`const input = document.querySelector('.qm-remote input[type=number]'); input.focus(); input.value = '';`);
    await app.type('0');
    await app.chord(Key.Tab);
    await clickSwitch(app, 'Enable remote control');

    await waitFor('the indicator', async () => ((await indicator(app)) === '◌ remote' ? true : undefined));
    status = await app.invoke<Status>('remote_status');
    expect(status.enabled).toBe(true);
    expect(status.host).toBe('127.0.0.1');
    expect(status.port).toBeGreaterThan(1023);
    await waitFor('the address', async () => ((await fieldValue(app, 'Address')) === `127.0.0.1:${status.port}` ? true : undefined));
    const stored = await app.exec<{ bind: string; port: number }>('return JSON.parse(localStorage.getItem("quillmere.settings")).remote');
    expect([stored.bind, stored.port]).toEqual(['loopback', 0]);
  });

  test('the QR on screen decodes to the pairing link', async () => {
    await click(app, '.qm-remote .qm-btn', '＋  Pair a device');
    await waitFor('the QR', () => app.exec<boolean>('return document.querySelector(".qm-qr svg") !== null'));
    status = await app.invoke<Status>('remote_status');
    expect(status.pairing).not.toBeNull();
    const png = path.join(scratch, 'qr.png');
    writeFileSync(png, await waitFor('a picture of the QR', () => app.elementScreenshot('.qm-qr')));
    const decoded = execFileSync('zbarimg', ['--quiet', '--raw', '-Sbinary', png]).toString('utf8');
    expect(decoded.replace(/\n$/, '')).toBe(status.pairing!.payload);
  });

  test('the phone pairs with the code once the prompt is answered with y', async () => {
    await phone.request('connect', { port: status.port, fingerprint: status.fingerprint });
    await phone.request('send', {
      message: { type: 'pair', proto: 1, code: status.pairing!.code, deviceName: 'Pixel 8', platform: 'android' },
    });
    const body = await waitFor('the prompt', () =>
      app.exec<string | null>('return document.querySelector(".remote-prompt-body")?.textContent ?? null').then((t) => t ?? undefined),
    );
    expect(body).toMatch(/^Pixel 8 \(android\) at 127\.0\.\d+\.\d+ wants to control Quillmere\.$/);
    await sleep(600);
    await app.type('y');

    const paired = await phone.request<Message>('recv_text');
    const welcome = await phone.request<Message>('recv_text');
    const panes = await phone.request<Message>('recv_text');
    expect([paired.type, welcome.type, panes.type]).toEqual(['paired', 'welcome', 'panes']);
    expect((panes.panes as Message[]).map((p) => p.id)).toContain(pane);
    expect(await app.exec('return document.querySelector(".remote-prompt-overlay")')).toBeNull();

    await waitFor('the device listed', () =>
      app.exec<string[]>('return [...document.querySelectorAll(".qm-remote-name")].map((e) => e.textContent)').then((names) =>
        names.includes('Pixel 8') ? true : undefined,
      ),
    );
    await waitFor('the indicator counting it', async () => ((await indicator(app)) === '◉ remote · 1' ? true : undefined));
  });

  test('the phone watches the pane: a snapshot of its size, then what it types echoed back', async () => {
    const size = await app.exec<[number, number]>(
      'const t = window.__qmApp.panes.get(arguments[0]).term; return [t.cols, t.rows];',
      pane,
    );
    await phone.request('send', { message: { type: 'subscribe', paneId: pane } });
    // The roster the window republishes every 2 s may come first.
    let snapshot = await phone.request<Message>('recv_text');
    while (snapshot.type === 'panes') snapshot = await phone.request<Message>('recv_text');
    expect([snapshot.type, snapshot.paneId, snapshot.cols, snapshot.rows]).toEqual(['snapshot', pane, ...size]);

    await phone.request('input', { pane, data: 'echo from-the-$((6*7))-phone\r' });
    const { output } = await phone.request<{ output: string }>('output_until', { pane, needle: 'from-the-42-phone' });
    expect(output).toContain('from-the-42-phone');
    await waitScreen(app, pane, /^from-the-42-phone$/);
  });

  test('closing the window\'s only pane from the phone is refused and the window keeps it', async () => {
    await phone.request('send', { message: { type: 'closePane', paneId: pane } });
    let answer = await phone.request<Message>('recv_text');
    while (answer.type === 'panes') answer = await phone.request<Message>('recv_text');
    expect(answer).toEqual({ type: 'error', code: 'not_permitted', message: 'cannot close the last pane of a window' });
    await sleep(500);
    expect(await app.exec<boolean>('return window.__qmApp.panes.has(arguments[0])', pane)).toBe(true);
    // The session goes on.
    await phone.request('send', { message: { type: 'ping', t: 5 } });
    let pong = await phone.request<Message>('recv_text');
    while (pong.type === 'panes') pong = await phone.request<Message>('recv_text');
    expect(pong).toEqual({ type: 'pong', t: 5 });
  });

  test('Revoke closes its connection', async () => {
    await click(app, '.qm-remote .qm-remote-row .qm-danger', 'Revoke');
    expect(await phone.request<boolean>('closed')).toBe(true);
    await waitFor('the device gone', () =>
      app.exec<boolean>('return ![...document.querySelectorAll(".qm-remote-name")].some((e) => e.textContent === "Pixel 8")'),
    );
  });
});
