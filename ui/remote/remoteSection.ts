// The Remote section of the settings window: the server's switch and how it is
// reached, pairing a phone by code and QR, and the paired devices and connected
// sessions. It holds no remote-control state of its own: while visible it asks
// the core for the status every second and redraws from it.

import * as native from '../host/nativeCommands';
import { remoteConfigOf, validPort } from '../model/settings';
import type { RemoteStatus } from '../core/types';
import {
  button,
  buildEl,
  chip,
  choiceRow,
  emptyText,
  field,
  iconButton,
  note,
  subhead,
  toggleRow,
} from '../settings/controls';
import { encodeQr, qrToSvg, QrTooLongError } from './qr';
import type { RemoteSectionDeps, RemoteSectionFactory, RemoteSectionPiece } from './remoteSlot';

const POLL_MS = 1000;

/** How long ago a time in Unix seconds was: "never" for 0, then 59s, 1m, 3h5m, 2d. */
export function agoText(unixSeconds: number | null | undefined, nowMs: number = Date.now()): string {
  if (!unixSeconds) return 'never';
  const e = Math.max(0, Math.floor(nowMs / 1000 - unixSeconds));
  if (e < 60) return `${e}s`;
  const m = Math.floor(e / 60);
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h${m % 60}m`;
  return `${Math.floor(h / 24)}d`;
}

/** A failure as the user reads it: the core's text as it is, an error's message. */
export function errorText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/** The control's identity across re-renders, so the keyboard focus can stay on it. */
function keyed<T extends HTMLElement>(el: T, key: string): T {
  el.dataset.key = key;
  return el;
}

const mono = (text: string): HTMLElement => buildEl('code', { class: 'qm-mono', textContent: text });

export class RemoteSection implements RemoteSectionPiece {
  readonly el = buildEl('div', { class: 'qm-section qm-remote' });
  status: RemoteStatus | null = null;
  timer: ReturnType<typeof setInterval> | null = null;
  busy = false;
  error: string | null = null;
  /** The error shown is the last action's, kept until the next one. */
  private actionFailed = false;

  // The port field is built once and never leaves the section, so an entry being
  // typed keeps its text, caret and focus through the redraws until it is committed.
  private readonly portInput: HTMLInputElement;
  private readonly portField: HTMLElement;
  private portTyped = false;
  private focusKey: string | null = null;
  private rendering = false;

  constructor(private readonly deps: RemoteSectionDeps) {
    this.portInput = keyed(
      buildEl('input', { class: 'qm-input qm-num', type: 'number', min: '0', max: '65535' }),
      'port',
    );
    this.portInput.addEventListener('input', () => (this.portTyped = true));
    this.portInput.addEventListener('change', () => this.commitPort());
    this.portField = field('Port', '0 lets the system pick a free one.', this.portInput, 'div');
    this.el.addEventListener('focusin', (e) => {
      this.focusKey = (e.target as HTMLElement).dataset?.key ?? null;
    });
    this.el.addEventListener('focusout', (e) => {
      const to = e.relatedTarget as Node | null;
      if (!this.rendering && (to === null || !this.el.contains(to))) this.focusKey = null;
    });
    this.render();
  }

  show(): void {
    void this.refresh();
    this.timer ??= setInterval(() => void this.refresh(), POLL_MS);
  }

  hide(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    this.focusKey = null;
  }

  /**
   * Asks for the status. A failed status request's text goes with the next
   * status that comes; a failed action's text stays until the user acts again,
   * so a switch-on that failed explains itself for as long as it takes to read.
   */
  async refresh(): Promise<void> {
    try {
      this.status = await native.remoteStatus();
      if (!this.actionFailed) this.error = null;
    } catch (e) {
      this.status = null;
      if (!this.actionFailed) this.error = errorText(e);
    }
    this.render();
  }

  /** One action at a time: a request while one runs is dropped. */
  async act(command: () => Promise<RemoteStatus>): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.render();
    this.actionFailed = false;
    try {
      this.status = await command();
      this.error = null;
    } catch (e) {
      this.error = errorText(e);
      this.actionFailed = true;
    }
    this.busy = false;
    await this.refresh();
  }

  setEnabled(on: boolean): Promise<void> {
    return this.act(() => (on ? native.remoteEnable(remoteConfigOf(this.deps.settings())) : native.remoteDisable()));
  }

  /** An option changed: saved, and while the server runs, restarted with it. */
  applyEdit(): void {
    this.deps.onChange();
    if (this.status?.enabled) void this.setEnabled(true);
    else this.render();
  }

  private commitPort(): void {
    this.portTyped = false;
    const port = validPort(this.portInput.value);
    this.portInput.value = String(port);
    this.deps.settings().port = port;
    this.applyEdit();
  }

  render(): void {
    const opts = this.deps.settings();
    const s = this.status;
    const on = s?.enabled === true;

    const before: Node[] = [
      note(
        'Lets a paired phone see your panes, type into them, and open or close them. ' +
          'Everything is encrypted and every device has to be approved here first.',
      ),
    ];
    if (this.error !== null) before.push(buildEl('p', { class: 'qm-note qm-remote-error', textContent: this.error }));
    const enable = toggleRow(
      'Enable remote control',
      on
        ? 'The server is running. A paired device can reach every terminal in this app.'
        : 'Off. Nothing is listening and no pane roster leaves this machine.',
      on,
      (v) => void this.setEnabled(v),
      this.busy,
    );
    keyed(enable.input, 'enable');
    const bindChip = (label: string, value: 'lan' | 'loopback'): HTMLButtonElement =>
      keyed(
        chip(
          label,
          () => {
            this.deps.settings().bind = value;
            this.applyEdit();
          },
          opts.bind === value,
        ),
        `bind-${value}`,
      );
    before.push(
      enable.row,
      field(
        'Reachable from',
        opts.bind === 'lan'
          ? 'Anything on your Wi-Fi can try to connect (it still needs to pair).'
          : 'Loopback only — reach it through Tailscale, WireGuard or an SSH tunnel.',
        choiceRow(bindChip('Whole network', 'lan'), bindChip('This machine only', 'loopback')),
        'div',
      ),
    );

    if (!this.portTyped && this.portInput.value !== String(opts.port)) this.portInput.value = String(opts.port);
    this.portInput.disabled = this.busy;

    const after: Node[] = [];
    if (s && on) {
      after.push(
        field('Address', null, mono(`${s.host ?? '?'}:${s.port}`), 'div'),
        field('This machine', null, mono(s.hostName), 'div'),
        field(
          'Certificate fingerprint',
          'The phone pins this. Check the first characters match what it shows.',
          mono(s.fingerprint ?? '—'),
          'div',
        ),
      );
    }
    after.push(this.pairingBlock(), this.devicesBlock(), this.sessionsBlock());
    const startup = toggleRow(
      'Turn on at startup',
      'Starts the server every time Quillmere launches. Leave off unless you want it always reachable.',
      opts.enableAtStartup,
      (v) => {
        this.deps.settings().enableAtStartup = v;
        this.deps.onChange();
        this.render();
      },
      this.busy,
    );
    const resize = toggleRow(
      'Allow remote resize',
      'Lets the phone fit a terminal to its screen. The pane shows at the phone’s size here too, ' +
        'until this window lays out its panes again or the phone disconnects. ' +
        'Connected devices reconnect when this changes.',
      opts.allowResize,
      (v) => {
        this.deps.settings().allowResize = v;
        this.applyEdit();
      },
      this.busy,
    );
    keyed(startup.input, 'startup');
    keyed(resize.input, 'resize');
    after.push(startup.row, resize.row);

    this.rendering = true;
    try {
      for (const child of [...this.el.childNodes]) if (child !== this.portField) child.remove();
      if (this.portField.parentNode !== this.el) this.el.append(this.portField);
      this.portField.before(...before);
      this.portField.after(...after);
      this.restoreFocus();
    } finally {
      this.rendering = false;
    }
  }

  private restoreFocus(): void {
    if (this.focusKey === null) return;
    const active = document.activeElement;
    if (active && active !== document.body && !this.el.contains(active)) return;
    const target = [...this.el.querySelectorAll<HTMLElement>('[data-key]')].find((e) => e.dataset.key === this.focusKey);
    if (target && target !== active) target.focus({ preventScroll: true });
  }

  private block(title: string, ...children: Node[]): HTMLDivElement {
    return buildEl('div', { class: 'qm-remote-block' }, subhead(title), ...children);
  }

  private pairingBlock(): HTMLDivElement {
    const s = this.status;
    if (!s?.enabled) return this.block('Pair a device', emptyText('Turn remote control on first.'));
    const p = s.pairing;
    if (!p) {
      const start = keyed(
        button('＋  Pair a device', () => void this.act(native.remotePairingStart)),
        'pair',
      );
      start.disabled = this.busy;
      return this.block(
        'Pair a device',
        note('Opens a code and a QR for two minutes. Scan it with Quillmere Remote.'),
        start,
      );
    }
    const qr = buildEl('div', { class: 'qm-qr' });
    try {
      // Our own drawing of the link's modules; nothing of the link is markup.
      qr.innerHTML = qrToSvg(encodeQr(p.payload));
    } catch (e) {
      qr.classList.add('qm-qr-failed');
      qr.textContent =
        e instanceof QrTooLongError
          ? 'The pairing link is too long to show as a QR — type it in instead.'
          : 'Could not draw the QR — type the details in instead.';
    }
    const side = buildEl(
      'div',
      { class: 'qm-pair-side' },
      buildEl('div', { class: 'qm-pair-code', textContent: `${p.code.slice(0, 4)} ${p.code.slice(4)}` }),
      buildEl('div', { class: 'qm-pair-countdown', textContent: `expires in ${p.secondsLeft}s` }),
      buildEl('div', {
        class: 'qm-pair-manual',
        textContent: `or enter ${s.host ?? '?'} : ${s.port} and this code`,
      }),
      keyed(button('Cancel', () => void this.act(native.remotePairingCancel), true), 'pair-cancel'),
    );
    return this.block('Pair a device', buildEl('div', { class: 'qm-pair' }, qr, side));
  }

  private devicesBlock(): HTMLDivElement {
    const devices = this.status?.devices ?? [];
    if (devices.length === 0) return this.block('Paired devices', emptyText('No devices are paired.'));
    const rows = devices.map((d) =>
      buildEl(
        'div',
        { class: 'qm-remote-row' },
        buildEl('span', { class: 'qm-remote-name', textContent: d.name }),
        buildEl('span', { class: 'qm-remote-meta', textContent: d.platform }),
        buildEl('span', { class: 'qm-remote-meta', textContent: `last seen ${agoText(d.lastSeen)}` }),
        keyed(
          iconButton('Revoke', 'Forget this device and disconnect it', () => void this.act(() => native.remoteRevokeDevice(d.id)), true),
          `revoke-${d.id}`,
        ),
      ),
    );
    return this.block('Paired devices', ...rows, note('Revoking forgets the device and disconnects it immediately.'));
  }

  private sessionsBlock(): HTMLDivElement {
    const sessions = this.status?.sessions ?? [];
    if (sessions.length === 0) return this.block('Connected now', emptyText('Nothing is connected.'));
    const rows = sessions.map((x) =>
      buildEl(
        'div',
        { class: 'qm-remote-row' },
        buildEl('span', { class: 'qm-remote-name', textContent: x.deviceName }),
        buildEl('span', { class: 'qm-remote-meta', textContent: x.address }),
        buildEl('span', { class: 'qm-remote-meta', textContent: `for ${agoText(x.connectedAt)}` }),
        keyed(
          iconButton('Disconnect', 'End this connection', () => void this.act(() => native.remoteDisconnectSession(x.id))),
          `disconnect-${x.id}`,
        ),
      ),
    );
    return this.block('Connected now', ...rows);
  }
}

export const createRemoteSection: RemoteSectionFactory = (deps) => new RemoteSection(deps);
