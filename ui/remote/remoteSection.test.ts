// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { defaultSettings, type RemoteSettings } from '../model/settings';
import type { DeviceInfo, RemoteStatus } from '../core/types';
import { FakeHost, type Answer } from '../host/fakeHost';
import { agoText, errorText, RemoteSection } from './remoteSection';

let host: FakeHost;
let answers: Map<string, (args: Record<string, unknown>) => Answer | Promise<Answer>>;
let current: RemoteStatus;
let opts: RemoteSettings;
let changes: number;
let section: RemoteSection;

const after = (ms: number): Promise<void> => vi.advanceTimersByTimeAsync(ms).then(() => undefined);

function status(over: Partial<RemoteStatus> = {}): RemoteStatus {
  return {
    enabled: true,
    bind: 'lan',
    allowResize: true,
    port: 8765,
    host: '192.168.1.20',
    hostName: 'desk',
    fingerprint: 'AB:CD',
    sessions: [],
    devices: [],
    pairing: null,
    ...over,
  };
}

const device = (id: string, name = `phone ${id}`): DeviceInfo => ({
  id,
  name,
  platform: 'ios',
  pairedAt: 1,
  lastSeen: 1_700_000_000 - 90,
});

const sent = (cmd: string): Record<string, unknown>[] => host.calls(cmd);
const text = (sel: string): string | null => section.el.querySelector(sel)?.textContent ?? null;
const texts = (sel: string): string[] => [...section.el.querySelectorAll(sel)].map((e) => e.textContent ?? '');
const switchOf = (label: string): HTMLInputElement =>
  [...section.el.querySelectorAll('.qm-toggle-row')]
    .find((r) => r.querySelector('.qm-toggle-label')!.textContent === label)!
    .querySelector('input')!;
const port = (): HTMLInputElement => section.el.querySelector('input[type=number]')!;

function flip(input: HTMLInputElement): void {
  input.checked = !input.checked;
  input.dispatchEvent(new Event('change'));
}

function enterPort(value: string): void {
  port().value = value;
  port().dispatchEvent(new Event('input'));
  port().dispatchEvent(new Event('change'));
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
  document.body.innerHTML = '';
  host = new FakeHost().install();
  current = status({ enabled: false });
  answers = new Map();
  host.answer = (cmd, args) => {
    const a = answers.get(cmd);
    if (a) return a(args);
    return cmd.startsWith('remote_') ? current : null;
  };
  opts = { ...defaultSettings().remote };
  changes = 0;
  section = new RemoteSection({ settings: () => opts, onChange: () => changes++ });
  document.body.append(section.el);
});

afterEach(() => {
  section.hide();
  vi.useRealTimers();
});

describe('polling', () => {
  test('runs at once and every second while shown, and stops when hidden', async () => {
    expect(sent('remote_status')).toHaveLength(0);
    section.show();
    await after(0);
    expect(sent('remote_status')).toHaveLength(1);
    section.show(); // shown again: still one interval
    await after(3000);
    expect(sent('remote_status')).toHaveLength(5);
    section.hide();
    await after(5000);
    expect(sent('remote_status')).toHaveLength(5);
    section.show();
    await after(1000);
    expect(sent('remote_status')).toHaveLength(7);
  });

  test('a failed poll drops the status and shows its text; the next good one restores all', async () => {
    current = status({ devices: [device('d1')], sessions: [{ id: 4, deviceId: 'd1', deviceName: 'p', address: 'a', connectedAt: 1 }] });
    section.show();
    await after(0);
    expect(switchOf('Enable remote control').checked).toBe(true);
    answers.set('remote_status', () => ({ reject: 'state lock poisoned' }));
    await after(1000);
    expect(text('.qm-remote-error')).toBe('state lock poisoned');
    expect(switchOf('Enable remote control').checked).toBe(false);
    expect(texts('.qm-empty')).toEqual(['Turn remote control on first.', 'No devices are paired.', 'Nothing is connected.']);
    expect(texts('.qm-label')).not.toContain('Address');
    answers.delete('remote_status');
    await after(1000);
    expect(text('.qm-remote-error')).toBeNull();
    expect(texts('.qm-remote-name')).toEqual(['phone d1', 'p']);
  });
});

describe('actions', () => {
  test('a second toggle while the first runs is dropped; the controls show disabled meanwhile', async () => {
    current = status();
    section.show();
    await after(0);
    let release!: () => void;
    answers.set('remote_disable', () => new Promise<Answer>((r) => (release = () => r(status({ enabled: false })))));
    const first = switchOf('Enable remote control');
    flip(first);
    flip(first);
    const second = switchOf('Enable remote control');
    expect([second.disabled, port().disabled, switchOf('Turn on at startup').disabled]).toEqual([true, true, true]);
    expect((section.el.querySelector('.qm-remote-block .qm-btn') as HTMLButtonElement).disabled).toBe(true);
    flip(second);
    await after(0);
    expect(sent('remote_disable')).toHaveLength(1);
    expect(sent('remote_enable')).toHaveLength(0);

    current = status({ enabled: false });
    const polls = sent('remote_status').length;
    release();
    await after(0);
    expect(sent('remote_status')).toHaveLength(polls + 1);
    expect(switchOf('Enable remote control').disabled).toBe(false);
    expect(switchOf('Enable remote control').checked).toBe(false);
  });

  test('switching on sends the stored options without the startup flag', async () => {
    opts = { enableAtStartup: true, bind: 'loopback', port: 0, allowResize: false };
    section.show();
    await after(0);
    flip(switchOf('Enable remote control'));
    await after(0);
    expect(sent('remote_enable')).toEqual([{ config: { bind: 'loopback', port: 0, allowResize: false } }]);
  });

  test('a failed action’s text stays through the polls until the user acts again', async () => {
    section.show();
    await after(0);
    answers.set('remote_enable', () => ({ reject: 'remote control: address in use' }));
    flip(switchOf('Enable remote control'));
    await after(0);
    expect(text('.qm-remote-error')).toBe('remote control: address in use');
    await after(5000);
    expect(text('.qm-remote-error')).toBe('remote control: address in use');
    // A failing poll meanwhile does not replace the action's explanation.
    answers.set('remote_status', () => ({ reject: 'state lock poisoned' }));
    await after(1000);
    expect(text('.qm-remote-error')).toBe('remote control: address in use');
    answers.delete('remote_status');

    answers.delete('remote_enable');
    flip(switchOf('Enable remote control'));
    await after(0);
    expect(text('.qm-remote-error')).toBeNull();
    await after(1000);
    expect(text('.qm-remote-error')).toBeNull();
  });

  test('device and session buttons act with their ids', async () => {
    current = status({
      devices: [device('d1'), device('d2')],
      sessions: [{ id: 9, deviceId: 'd2', deviceName: 'phone d2', address: '10.0.0.9', connectedAt: 1_700_000_000 - 3 * 3600 - 300 }],
    });
    section.show();
    await after(0);
    const revoke = section.el.querySelectorAll<HTMLButtonElement>('.qm-icon-btn.qm-danger');
    expect([...revoke].map((b) => b.textContent)).toEqual(['Revoke', 'Revoke']);
    revoke[1].click();
    await after(0);
    expect(sent('remote_revoke_device')).toEqual([{ deviceId: 'd2' }]);
    const disconnect = [...section.el.querySelectorAll<HTMLButtonElement>('.qm-icon-btn')].find((b) => b.textContent === 'Disconnect')!;
    expect(disconnect.className).toBe('qm-icon-btn');
    disconnect.click();
    await after(0);
    expect(sent('remote_disconnect_session')).toEqual([{ sessionId: 9 }]);
    expect(texts('.qm-remote-meta')).toEqual(['ios', 'last seen 1m', 'ios', 'last seen 1m', '10.0.0.9', 'for 3h5m']);
  });
});

describe('options', () => {
  test.each([
    ['80', 8765],
    ['0', 0],
    ['70000', 8765],
    ['-5', 8765],
    ['8080.7', 8080],
    ['', 0],
    ['1024', 1024],
  ])('port entry %j stores and shows %i', async (entry, stored) => {
    section.show();
    await after(0);
    enterPort(entry);
    expect([opts.port, port().value, changes]).toEqual([stored, String(stored), 1]);
    await after(0);
    expect(sent('remote_enable')).toEqual([]);
  });

  test('while on, each option edit re-enables with it; the active chip acts too', async () => {
    current = status();
    section.show();
    await after(0);
    const config = (): unknown => sent('remote_enable').at(-1)!.config;

    enterPort('9000');
    await after(0);
    expect(config()).toEqual({ bind: 'lan', port: 9000, allowResize: true });

    const chips = section.el.querySelectorAll<HTMLButtonElement>('.qm-chip');
    expect([...chips].map((c) => [c.textContent, c.classList.contains('active')])).toEqual([
      ['Whole network', true],
      ['This machine only', false],
    ]);
    chips[0].click();
    await after(0);
    expect(sent('remote_enable')).toHaveLength(2);
    section.el.querySelectorAll<HTMLButtonElement>('.qm-chip')[1].click();
    await after(0);
    expect(config()).toEqual({ bind: 'loopback', port: 9000, allowResize: true });
    expect(texts('.qm-hint')).toContain('Loopback only — reach it through Tailscale, WireGuard or an SSH tunnel.');

    flip(switchOf('Allow remote resize'));
    await after(0);
    expect(config()).toEqual({ bind: 'loopback', port: 9000, allowResize: false });
    expect(changes).toBe(4);
  });

  test('while off, edits only change the settings; the startup switch never sends anything', async () => {
    section.show();
    await after(0);
    section.el.querySelectorAll<HTMLButtonElement>('.qm-chip')[1].click();
    flip(switchOf('Allow remote resize'));
    flip(switchOf('Turn on at startup'));
    current = status();
    await after(1000);
    flip(switchOf('Turn on at startup'));
    await after(0);
    expect(opts).toEqual({ enableAtStartup: false, bind: 'loopback', port: 8765, allowResize: false });
    expect(changes).toBe(4);
    expect(host.posted.map((p) => p.cmd).filter((c) => c !== 'remote_status')).toEqual([]);
  });
});

describe('drawing', () => {
  test('off: the note, the switch, the empty blocks', async () => {
    section.show();
    await after(0);
    expect(section.el.className).toBe('qm-section qm-remote');
    expect(section.el.firstElementChild!.textContent).toMatch(/^Lets a paired phone see your panes/);
    expect(texts('.qm-toggle-desc')[0]).toBe('Off. Nothing is listening and no pane roster leaves this machine.');
    expect(texts('.qm-label')).toEqual(['Reachable from', 'Port']);
    expect(texts('.qm-subhead')).toEqual(['Pair a device', 'Paired devices', 'Connected now']);
  });

  test('on: address fields, three devices and no session', async () => {
    current = status({ host: null, fingerprint: null, devices: [device('a'), device('b'), device('c')] });
    section.show();
    await after(0);
    expect(texts('.qm-label')).toEqual(['Reachable from', 'Port', 'Address', 'This machine', 'Certificate fingerprint']);
    expect(texts('code.qm-mono')).toEqual(['?:8765', 'desk', '—']);
    expect(section.el.querySelectorAll('.qm-remote-row')).toHaveLength(3);
    expect(texts('.qm-note')).toContain('Revoking forgets the device and disconnects it immediately.');
    expect(texts('.qm-empty')).toEqual(['Nothing is connected.']);
    expect(text('.qm-remote-block .qm-btn')).toBe('＋  Pair a device');
    (section.el.querySelector('.qm-remote-block .qm-btn') as HTMLButtonElement).click();
    await after(0);
    expect(sent('remote_pairing_start')).toHaveLength(1);
  });

  test('a pairing shows the QR, the code in two halves, the countdown and the manual line', async () => {
    const payload = 'quillmere://pair?h=192.168.1.20&p=8765&f=' + 'A'.repeat(43) + '&c=K7Q2M9XZ&v=1';
    current = status({ pairing: { code: 'K7Q2M9XZ', secondsLeft: 117, payload } });
    section.show();
    await after(0);
    expect(section.el.querySelector('.qm-pair .qm-qr svg')).not.toBeNull();
    expect([text('.qm-pair-code'), text('.qm-pair-countdown'), text('.qm-pair-manual')]).toEqual([
      'K7Q2 M9XZ',
      'expires in 117s',
      'or enter 192.168.1.20 : 8765 and this code',
    ]);
    const cancel = section.el.querySelector('.qm-pair-side .qm-btn') as HTMLButtonElement;
    expect([cancel.className, cancel.textContent]).toEqual(['qm-btn qm-btn-ghost', 'Cancel']);
    cancel.click();
    await after(0);
    expect(sent('remote_pairing_cancel')).toHaveLength(1);
  });

  test('a link too long for any QR says so in place of the code', async () => {
    current = status({ pairing: { code: 'K7Q2M9XZ', secondsLeft: 60, payload: 'x'.repeat(214) } });
    section.show();
    await after(0);
    const qr = section.el.querySelector('.qm-qr')!;
    expect(qr.className).toBe('qm-qr qm-qr-failed');
    expect(qr.textContent).toBe('The pairing link is too long to show as a QR — type it in instead.');
    expect(text('.qm-pair-code')).toBe('K7Q2 M9XZ');
  });
});

describe('redraws keep what the user is doing', () => {
  test('a port being typed keeps its text and focus, and is not committed by a poll', async () => {
    current = status();
    section.show();
    await after(0);
    const input = port();
    input.focus();
    input.value = '90';
    input.dispatchEvent(new Event('input'));
    await after(3000);
    expect(port()).toBe(input);
    expect(document.activeElement).toBe(input);
    expect([input.value, opts.port, changes, sent('remote_enable').length]).toEqual(['90', 8765, 0, 0]);
    input.value = '9090';
    input.dispatchEvent(new Event('change'));
    await after(0);
    expect(opts.port).toBe(9090);
    expect(sent('remote_enable')).toHaveLength(1);
  });

  test('the focused control is focused again after each redraw', async () => {
    current = status({ devices: [device('d1'), device('d2')] });
    section.show();
    await after(0);
    const revokeOf = (i: number): HTMLElement => section.el.querySelectorAll<HTMLElement>('.qm-danger')[i];
    revokeOf(1).focus();
    await after(2000);
    expect(document.activeElement).toBe(revokeOf(1));
    switchOf('Allow remote resize').focus();
    await after(1000);
    expect(document.activeElement).toBe(switchOf('Allow remote resize'));
    // Focus moved outside the section: a redraw leaves it there.
    const outside = document.body.appendChild(document.createElement('button'));
    outside.focus();
    await after(1000);
    expect(document.activeElement).toBe(outside);
  });
});

test.each([
  [0, 'never'],
  [1_700_000_000 - 59, '59s'],
  [1_700_000_000 - 60, '1m'],
  [1_700_000_000 - 3600, '1h0m'],
  [1_700_000_000 - 86_399, '23h59m'],
  [1_700_000_000 - 86_400, '1d'],
  [1_700_000_000 + 500, '0s'],
])('agoText(%i) is %s', (t, want) => {
  expect(agoText(t, 1_700_000_000_000)).toBe(want);
});

test('errorText', () => {
  expect([errorText('remote control: x'), errorText(new Error('boom')), errorText(42)]).toEqual([
    'remote control: x',
    'boom',
    '42',
  ]);
});
