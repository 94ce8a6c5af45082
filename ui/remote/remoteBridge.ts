// A window's side of remote control: the corner indicator while the server runs,
// the window's pane roster published to the core, answers to the core's snapshot
// requests and pane actions for this window, and the prompt that asks the user to
// approve a phone that wants to pair.

import * as native from '../host/nativeCommands';
import { holdFocus, type FocusLayer } from '../core/focusLayers';
import type { TerminalPane } from '../core/terminal';
import type {
  PairingRequest,
  PublishedPane,
  RemoteAction,
  RemotePaneResized,
  RemoteStatus,
  SnapshotRequest,
} from '../core/types';
import type { UnlistenFn } from '../host/client';
import type { RemoteBridgeDeps, RemoteBridgePiece } from '../windows/pieces';
import { buildEl, openOverlay } from '../settings/controls';

const PUBLISH_DEBOUNCE_MS = 150;
const REFRESH_MS = 2000;
// A key already on its way into a terminal when the prompt pops up (a "y" or an
// Enter typed at the shell) must not answer a question the user has not read yet.
// Nor may a key held down since then: its repeats are swallowed for as long as
// the prompt is open, however long it is held.
const PROMPT_ARM_MS = 500;
// The prompt stays above any other overlay, which a shell's command can open
// while it waits.
const PROMPT_FOCUS_RANK = 1;

const ignore = (): void => undefined;

/** A pane as the window publishes it to remote control. */
export function paneSummary(id: string, pane: TerminalPane, backgrounded: boolean): PublishedPane {
  return {
    id,
    title: pane.title,
    cwd: pane.cwd,
    cols: pane.term.cols,
    rows: pane.term.rows,
    preview: pane.previewLine(),
    backgrounded,
  };
}

/** The visible panes in `order`, then the backgrounded ones not also visible. */
export function buildRoster(
  order: readonly string[],
  panes: ReadonlyMap<string, TerminalPane>,
  backgrounded: ReadonlyMap<string, TerminalPane>,
): PublishedPane[] {
  const roster: PublishedPane[] = [];
  for (const id of order) {
    const pane = panes.get(id);
    if (pane) roster.push(paneSummary(id, pane, false));
  }
  for (const [id, pane] of backgrounded) {
    if (!panes.has(id)) roster.push(paneSummary(id, pane, true));
  }
  return roster;
}

export class RemoteBridge implements RemoteBridgePiece {
  readonly indicator: HTMLButtonElement;
  status: RemoteStatus | null = null;
  private publishTimer: ReturnType<typeof setTimeout> | null = null;
  private refreshTimer: ReturnType<typeof setInterval> | null = null;
  private unlisteners: UnlistenFn[] = [];
  private prompt: HTMLDivElement | null = null;
  private promptFocus: FocusLayer | null = null;
  // Deny, then Allow: the order Tab walks them in.
  private promptButtons: HTMLButtonElement[] = [];
  private pending: PairingRequest | null = null;
  private armTimer: ReturnType<typeof setTimeout> | null = null;
  /** Milliseconds since 1970: windows of different pages are compared by it. */
  focusedAt = Date.now();

  constructor(private readonly deps: RemoteBridgeDeps) {
    this.indicator = buildEl('button', { class: 'remote-indicator', type: 'button' });
    this.indicator.style.display = 'none';
    this.indicator.addEventListener('click', () => this.deps.onIndicatorClick?.());
    // A click leaves the focus where the user was typing, so the settings it
    // opens give it back there.
    this.indicator.addEventListener('mousedown', (e) => e.preventDefault());
    window.addEventListener('focus', this.onWindowFocus);
  }

  get isPromptOpen(): boolean {
    return this.prompt !== null;
  }

  get isEnabled(): boolean {
    return this.status?.enabled === true;
  }

  async start(): Promise<void> {
    const label = this.deps.windowLabel;
    const subscriptions = await Promise.allSettled([
      native.onRemoteStatusChanged((s) => this.onStatus(s)),
      native.onRemoteSnapshotRequest((r: SnapshotRequest) => {
        if (r.windowLabel === label) this.onSnapshotRequest(r.requestId, r.paneId);
      }),
      native.onRemoteAction((a: RemoteAction) => {
        if (a.windowLabel !== label) return;
        if (a.action === 'create_pane') void this.onCreate(a.requestId ?? null, a.cwd ?? null);
        else this.onAction(a.action, a.paneId ?? null);
      }),
      native.onRemotePairingRequest((r) => this.showPrompt(r)),
      native.onRemotePairingEnded((id) => this.onPairingEnded(id)),
      // Sent to every window: the one that holds the pane acts.
      native.onRemotePaneResized((r) => this.onPaneResized(r)),
      native.onRemotePaneReleased((id) => this.onPaneReleased(id)),
    ]);
    for (const s of subscriptions) if (s.status === 'fulfilled') this.unlisteners.push(s.value);
    try {
      this.onStatus(await native.remoteStatus());
    } catch {
      // The first status event brings it.
    }
  }

  publish(): void {
    if (!this.isEnabled) return;
    if (this.publishTimer !== null) clearTimeout(this.publishTimer);
    this.publishTimer = setTimeout(() => {
      this.publishTimer = null;
      this.publishNow();
    }, PUBLISH_DEBOUNCE_MS);
  }

  /**
   * While the prompt is open it takes every key: nothing behind it may see one
   * (an Enter let through would run what is typed at the shell). Tab and
   * Shift+Tab move between its two buttons, Enter presses the focused one.
   */
  handleKey(event: KeyboardEvent): boolean {
    if (!this.prompt) return false;
    if (this.armTimer !== null || event.repeat) return true;
    const key = event.key.toLowerCase();
    if (key === 'escape' || key === 'n') {
      this.respond(false);
    } else if (key === 'y') {
      this.respond(true);
    } else if (key === 'tab' || event.code === 'Tab') {
      // WebKitGTK names Shift+Tab (X's ISO_Left_Tab) "Unidentified"; its code is still Tab.
      this.moveButtonFocus(event.shiftKey ? -1 : 1);
    } else if (key === 'enter') {
      const focused = this.promptButtons.find((b) => b === document.activeElement);
      if (focused) focused.click();
      else this.promptButtons[0]?.focus();
    }
    return true;
  }

  private moveButtonFocus(step: number): void {
    const buttons = this.promptButtons;
    const at = buttons.findIndex((b) => b === document.activeElement);
    const next = at < 0 ? (step > 0 ? 0 : buttons.length - 1) : (at + step + buttons.length) % buttons.length;
    buttons[next]?.focus();
  }

  private readonly onWindowFocus = (): void => {
    this.focusedAt = Date.now();
    this.publish();
  };

  private onStatus(status: RemoteStatus): void {
    const wasOn = this.isEnabled;
    this.status = status;
    this.paintIndicator();
    if (status.enabled && status.sessions.length > 0) {
      this.refreshTimer ??= setInterval(() => this.publishNow(), REFRESH_MS);
    } else if (this.refreshTimer !== null) {
      clearInterval(this.refreshTimer);
      this.refreshTimer = null;
    }
    if (status.enabled && !wasOn) this.publishNow();
    else this.publish();
  }

  private paintIndicator(): void {
    const s = this.status;
    const el = this.indicator;
    if (!s?.enabled) {
      el.style.display = 'none';
      return;
    }
    const n = s.sessions.length;
    const where = `${s.host ?? ''}:${s.port}`;
    el.style.display = 'block';
    el.classList.toggle('live', n > 0);
    if (n > 0) {
      el.textContent = `◉ remote · ${n}`;
      el.title = `${n} device${n === 1 ? '' : 's'} connected — ${where}`;
    } else {
      el.textContent = '◌ remote';
      el.title = `Remote control is on — ${where}`;
    }
  }

  // The roster is taken now, not when the publication was asked for.
  private publishNow(): void {
    if (!this.isEnabled) return;
    native
      .publishPanes({
        windowLabel: this.deps.windowLabel,
        focusedAt: this.deps.eligibleAsTarget === false ? 0 : this.focusedAt,
        focusedPaneId: this.deps.focusedPaneId(),
        panes: this.deps.panes(),
      })
      .catch(ignore);
  }

  // The roster carries each pane's grid, so a change of it is published.
  private onPaneResized(resized: RemotePaneResized): void {
    const pane = this.deps.pane?.(resized.paneId);
    if (!pane) return;
    pane.followShellSize(resized.cols, resized.rows);
    this.publish();
  }

  /** The phone that sized the pane has gone: the pane takes the grid its place in this window gives it. */
  private onPaneReleased(paneId: string): void {
    const pane = this.deps.pane?.(paneId);
    if (!pane) return;
    pane.refit();
    this.publish();
  }

  private onSnapshotRequest(requestId: number, paneId: string): void {
    const snap = this.deps.snapshot(paneId);
    native
      .provideSnapshot(requestId, paneId, snap?.serialized ?? '', snap?.cols ?? 0, snap?.rows ?? 0)
      .catch(ignore);
  }

  private onAction(action: string, paneId: string | null): void {
    if (action === 'close_pane' && paneId !== null) this.deps.closePane(paneId);
    this.publish();
  }

  /**
   * Makes the pane and tells the core which one it is for this request (or that
   * none was made). When the request no longer waits, the phone was told that
   * no pane was made, so the pane is closed again rather than left unasked.
   */
  private async onCreate(requestId: number | null, cwd: string | null): Promise<void> {
    let id: string | null = null;
    try {
      id = (await this.deps.createPane?.(cwd)) ?? null;
    } catch {
      id = null;
    }
    this.publish();
    if (requestId === null) return;
    let waited = true;
    try {
      waited = await native.remotePaneCreated(requestId, id);
    } catch {
      return;
    }
    if (!waited && id !== null) this.deps.closePane(id);
  }

  private showPrompt(request: PairingRequest): void {
    if (this.prompt) this.respond(false);
    this.pending = request;
    const deny = buildEl('button', { class: 'qm-btn qm-btn-ghost', type: 'button', textContent: 'Deny  (Esc)' });
    deny.addEventListener('click', () => this.respond(false));
    const allow = buildEl('button', { class: 'qm-btn remote-allow', type: 'button', textContent: 'Allow  (Y)' });
    allow.addEventListener('click', () => this.respond(true));
    const box = buildEl(
      'div',
      { class: 'remote-prompt' },
      buildEl('div', { class: 'remote-prompt-title', textContent: 'Pair a device?' }),
      buildEl(
        'div',
        { class: 'remote-prompt-body' },
        buildEl('strong', { textContent: request.deviceName }),
        document.createTextNode(` (${request.platform}) at ${request.address} wants to control Quillmere.`),
      ),
      buildEl('div', {
        class: 'remote-prompt-warn',
        textContent: 'It will be able to read and type into every terminal in this app.',
      }),
      buildEl('div', { class: 'remote-prompt-actions' }, deny, allow),
    );
    this.prompt = openOverlay(box, () => this.respond(false), 'remote-prompt-overlay').overlay;
    this.promptFocus = holdFocus(this.prompt, PROMPT_FOCUS_RANK);
    this.promptButtons = [deny, allow];
    this.armTimer = setTimeout(() => (this.armTimer = null), PROMPT_ARM_MS);
    deny.focus();
  }

  private respond(approve: boolean): void {
    const request = this.pending;
    this.closePrompt();
    if (request) native.remotePairingRespond(request.requestId, approve).catch(ignore);
  }

  /** The prompt's request ended: nothing can be answered any more, so it closes unanswered. */
  private onPairingEnded(requestId: number): void {
    if (this.pending?.requestId === requestId) this.closePrompt();
  }

  private closePrompt(): void {
    if (!this.prompt) return;
    this.prompt.remove();
    this.prompt = null;
    this.promptButtons = [];
    this.pending = null;
    this.promptFocus?.release();
    this.promptFocus = null;
    if (this.armTimer !== null) clearTimeout(this.armTimer);
    this.armTimer = null;
    this.deps.onPromptClosed?.();
  }
}
