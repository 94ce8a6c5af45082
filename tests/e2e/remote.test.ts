// Remote control from the settings window with a real phone client: switched on
// for this machine only on a free port, a phone paired by the code of the QR
// drawn on screen and approved in the prompt, then watching, typing into and
// resizing the main window's pane until its device is revoked; pairing prompts
// whose requests end unanswered; a device revoked after a restart, while off.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, Key, waitFor } from './harness';
import { prefix, sleep, typeLine, waitPanes, waitPrompt, waitScreen } from './panePage';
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

/** The pane's grid as the main window's widget has it: [cols, rows]. */
const grid = (app: App, id: string): Promise<[number, number]> =>
  app.exec<[number, number]>('const t = window.__qmApp.panes.get(arguments[0]).term; return [t.cols, t.rows];', id);

const waitGrid = (app: App, id: string, want: [number, number]): Promise<true> =>
  waitFor(`${id} at ${want.join(' x ')}`, async () => {
    const [cols, rows] = await grid(app, id);
    return cols === want[0] && rows === want[1] ? true : undefined;
  });

/** The phone's next text message other than the roster the window republishes every 2 s. */
async function answer(phone: Phone): Promise<Message> {
  let m = await phone.request<Message>('recv_text');
  while (m.type === 'panes') m = await phone.request<Message>('recv_text');
  return m;
}

/**
 * Waits until the pane's shell has the grid [cols, rows], asking with `stty size`
 * from the phone: the window tells the shell its new grid a moment after its
 * widget takes it, so an early answer can still give the grid before.
 */
async function shellGrid(phone: Phone, pane: string, want: [number, number]): Promise<void> {
  const needle = `${want[1]} ${want[0]}`;
  await waitFor(`the shell at ${want.join(' x ')}`, async () => {
    await phone.request('input', { pane, data: 'stty size\r' });
    return phone.request('output_until', { pane, needle, timeout: 2 }).then(
      () => true,
      () => undefined,
    );
  });
}

const openRemoteSection = async (app: App): Promise<void> => {
  await prefix(app, ',');
  await waitFor('the settings window', () => app.exec<boolean>('return document.querySelector(".qm-overlay .qm-window") !== null'));
  await click(app, '.qm-nav-item', '⇄   Remote');
  await waitFor('the Remote section', () => app.exec<boolean>('return document.querySelector(".qm-remote .qm-chip") !== null'));
};

/** Opens a pairing code; the button shows once the section has polled a status without one. */
async function startPairing(app: App): Promise<Status> {
  await waitFor('the pairing button', () => click(app, '.qm-remote .qm-btn', '＋  Pair a device').then(() => true));
  return waitFor('a pairing code', () => app.invoke<Status>('remote_status').then((s) => (s.pairing !== null ? s : undefined)));
}

const promptOpen = (app: App): Promise<boolean> => app.exec<boolean>('return document.querySelector(".remote-prompt-overlay") !== null');

const auditEvents = (app: App): string[] => {
  try {
    return readFileSync(path.join(app.home, '.config/quillmere/remote/audit.log'), 'utf8')
      .split('\n')
      .filter((l) => l !== '')
      .map((l) => l.split('\t')[1]);
  } catch {
    return [];
  }
};

describe('remote control with a phone', () => {
  let app: App;
  let phone: Phone;
  let pane: string;
  let status: Status;
  let device: { deviceId: string; token: string };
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
    await openRemoteSection(app);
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
    // The section redraws the QR with every poll: a picture taken meanwhile may show none.
    const decoded = await waitFor('a picture of the QR that decodes', async () => {
      writeFileSync(png, await app.elementScreenshot('.qm-qr'));
      return execFileSync('zbarimg', ['--quiet', '--raw', '-Sbinary', png]).toString('utf8');
    });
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
    device = { deviceId: paired.deviceId as string, token: paired.token as string };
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
    const size = await grid(app, pane);
    await phone.request('send', { message: { type: 'subscribe', paneId: pane } });
    const snapshot = await answer(phone);
    expect([snapshot.type, snapshot.paneId, snapshot.cols, snapshot.rows]).toEqual(['snapshot', pane, ...size]);

    await phone.request('input', { pane, data: 'echo from-the-$((6*7))-phone\r' });
    const { output } = await phone.request<{ output: string }>('output_until', { pane, needle: 'from-the-42-phone' });
    expect(output).toContain('from-the-42-phone');
    await waitScreen(app, pane, /^from-the-42-phone$/);
  });

  test('closing the window\'s only pane from the phone is refused and the window keeps it', async () => {
    await phone.request('send', { message: { type: 'closePane', paneId: pane } });
    expect(await answer(phone)).toEqual({ type: 'error', code: 'not_permitted', message: 'cannot close the last pane of a window' });
    await sleep(500);
    expect(await app.exec<boolean>('return window.__qmApp.panes.has(arguments[0])', pane)).toBe(true);
    // The session goes on.
    await phone.request('send', { message: { type: 'ping', t: 5 } });
    expect(await answer(phone)).toEqual({ type: 'pong', t: 5 });
  });

  test('the pane shows at the grid the phone gives its shell, and takes its own back at a layout change and when the phone goes', async () => {
    const own = await grid(app, pane);
    const phones: [number, number] = [52, 14];
    await phone.request('send', { message: { type: 'resize', paneId: pane, cols: phones[0], rows: phones[1] } });
    await waitGrid(app, pane, phones);
    await shellGrid(phone, pane, phones);

    // A layout change: the file sidebar opens beside the pane, and closes again.
    await app.chord(Key.Escape);
    await waitFor('the settings closed', async () => ((await app.exec<boolean>('return document.querySelector(".qm-window") === null')) ? true : undefined));
    await prefix(app, 'e');
    const beside = await waitFor('the pane fitted beside the sidebar', async () => {
      const g = await grid(app, pane);
      return g[0] !== phones[0] && g[1] !== phones[1] ? g : undefined;
    });
    expect(beside[0]).toBeLessThan(own[0]);
    expect(beside[1]).toBe(own[1]);
    await shellGrid(phone, pane, beside);
    await prefix(app, 'e');
    await waitGrid(app, pane, own);
    await shellGrid(phone, pane, own);

    // The phone's grid again, then the phone goes.
    await phone.request('send', { message: { type: 'resize', paneId: pane, cols: phones[0], rows: phones[1] } });
    await waitGrid(app, pane, phones);
    await phone.request('hang_up');
    await waitGrid(app, pane, own);
    await typeLine(app, 'stty size');
    await waitScreen(app, pane, new RegExp(`^${own[1]} ${own[0]}$`));

    // Back for the tests that follow.
    await phone.request('connect', { port: status.port, fingerprint: status.fingerprint });
    await phone.request('send', { message: { type: 'hello', proto: 1, ...device } });
    expect((await answer(phone)).type).toBe('welcome');
    await openRemoteSection(app);
  });

  test('Revoke closes its connection', async () => {
    await click(app, '.qm-remote .qm-remote-row .qm-danger', 'Revoke');
    expect(await phone.request<boolean>('closed')).toBe(true);
    await waitFor('the device gone', () =>
      app.exec<boolean>('return ![...document.querySelectorAll(".qm-remote-name")].some((e) => e.textContent === "Pixel 8")'),
    );
  });

  test('a pairing prompt closes when its phone gives up or remote control goes off, and an answer then is not logged', async () => {
    /** A phone that asks to pair with a fresh code; gives it and the request id the prompt shows. */
    const asking = async (): Promise<{ asker: Phone; requestId: number }> => {
      status = await startPairing(app);
      const asker = Phone.start();
      await asker.request('connect', { port: status.port, fingerprint: status.fingerprint });
      await asker.request('send', {
        message: { type: 'pair', proto: 1, code: status.pairing!.code, deviceName: 'Galaxy', platform: 'android' },
      });
      await waitFor('the prompt', async () => ((await promptOpen(app)) ? true : undefined));
      return { asker, requestId: await app.exec<number>('return window.__qmApp.remote.pending.requestId') };
    };
    const decided = (): string[] => auditEvents(app).filter((e) => e === 'pairing_approve' || e === 'pairing_reject');

    const gaveUp = await asking();
    gaveUp.asker.close();
    await waitFor('the prompt gone', async () => ((await promptOpen(app)) ? undefined : true));
    await app.invoke('remote_pairing_respond', { requestId: gaveUp.requestId, approve: true });

    const cutOff = await asking();
    await app.invoke('remote_disable');
    await waitFor('the prompt gone', async () => ((await promptOpen(app)) ? undefined : true));
    await app.invoke('remote_pairing_respond', { requestId: cutOff.requestId, approve: true });
    cutOff.asker.close();

    expect(decided()).toEqual(['pairing_approve']); // Pixel 8's, and no other
    expect((await app.invoke<{ devices: unknown[] }>('remote_status')).devices).toEqual([]);
  });

  test('after a restart with remote control off, a paired device is listed and revoked', async () => {
    await waitFor('the section showing remote control off', () =>
      app.exec<boolean>('return document.querySelector(".qm-remote").textContent.includes("Off. Nothing is listening")'),
    );
    await clickSwitch(app, 'Enable remote control');
    status = await waitFor('remote control on', () => app.invoke<Status>('remote_status').then((s) => (s.enabled ? s : undefined)));
    status = await startPairing(app);
    const pixel = Phone.start();
    try {
      await pixel.request('connect', { port: status.port, fingerprint: status.fingerprint });
      await pixel.request('send', {
        message: { type: 'pair', proto: 1, code: status.pairing!.code, deviceName: 'Pixel 9', platform: 'android' },
      });
      await waitFor('the prompt', async () => ((await promptOpen(app)) ? true : undefined));
      await sleep(600);
      await app.type('y');
      expect((await pixel.request<Message>('recv_text')).type).toBe('paired');
    } finally {
      pixel.close();
    }

    const home = app.home;
    await app.quit({ keepHome: true });
    app = await App.start({ home });
    [pane] = await waitPanes(app, 1);
    await waitPrompt(app, pane, 30_000);
    await openRemoteSection(app);
    const names = (): Promise<string[]> =>
      app.exec<string[]>('return [...document.querySelectorAll(".qm-remote-name")].map((e) => e.textContent)');
    await waitFor('Pixel 9 listed', async () => ((await names()).includes('Pixel 9') ? true : undefined));
    expect((await app.invoke<Status>('remote_status')).enabled).toBe(false);

    await click(app, '.qm-remote .qm-remote-row .qm-danger', 'Revoke');
    await waitFor('no device listed', () =>
      app.exec<boolean>('return document.querySelector(".qm-remote")?.textContent.includes("No devices are paired.")'),
    );
    expect(readFileSync(path.join(home, '.config/quillmere/remote/devices.json'), 'utf8')).not.toContain('Pixel 9');
    expect((await app.invoke<Status>('remote_status')).enabled).toBe(false);
  });
});
