// The page side of the host: named commands to the core, per-call channels and
// events back from it, and the label of the current window. Requests travel as
// {cmd, args} with the arguments as JSON text; every answer is an envelope
// {ok, value} / {ok: false, error} so a rejection reaches the caller as the plain
// value the core sent (usually a string), not wrapped in an Error.

interface Envelope {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

interface Delivery {
  c: number; // channel id
  i: number; // message index within the channel
  j?: unknown; // a JSON message
  b?: string; // bytes, base64
}

interface HostBridge {
  postMessage(message: { cmd: string; args: string }): Promise<unknown>;
}

interface AckBridge {
  postMessage(ack: [bytes: number, ms: number]): void;
}

interface KeysBridge {
  postMessage(message: null): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { qm?: HostBridge; qmAck?: AckBridge; qmKeys?: KeysBridge } };
    __qmWindowLabel?: string;
    __qm?: unknown;
  }
}

type Handler = (message: never) => unknown;

interface ChannelState {
  handler: Handler;
  next: number;
  held: Map<number, { message: unknown; ackSize: number }>;
}

const channels = new Map<number, ChannelState>();
let nextChannelId = 1;

// A channel the core sends messages on, in order, for as long as it lives.
// Passing it as a command argument hands the core a reference to it.
export class Channel<T = unknown> {
  readonly id = nextChannelId++;

  constructor(onmessage: (message: T) => unknown = () => undefined) {
    channels.set(this.id, { handler: onmessage as Handler, next: 0, held: new Map() });
  }

  set onmessage(handler: (message: T) => unknown) {
    const state = channels.get(this.id);
    if (state) state.handler = handler as Handler;
  }

  // Stops delivery; later messages for it are dropped (and acknowledged).
  close(): void {
    const state = channels.get(this.id);
    channels.delete(this.id);
    for (const held of state?.held.values() ?? []) if (held.ackSize) acknowledge(held.ackSize);
  }

  toJSON(): { __qmChannel: number } {
    return { __qmChannel: this.id };
  }
}

function decodeBytes(b64: string): Uint8Array {
  const fromBase64 = (Uint8Array as unknown as { fromBase64?: (s: string) => Uint8Array }).fromBase64;
  if (fromBase64) return fromBase64(b64);
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

// Byte messages count against the core's allowance for this window until the
// page has finished with them: when the handler's returned promise settles (a
// terminal has drawn the bytes), or at once for a handler that returns nothing.
// The core sizes that allowance by the page's own drawing rate, so each
// acknowledgement carries the time the page spent on the bytes: from when a
// message came, or the one before it was finished, whichever is later, to when
// it is finished. Acknowledgements leave at the end of the task that settled
// them, not behind the output still queued in timers; those of one task travel
// together.
let unsentAck = 0;
let unsentMs = 0;
let ackScheduled = false;
let lastFinished = 0;

function acknowledge(size: number, since?: number): void {
  if (since !== undefined) {
    const now = performance.now();
    unsentMs += Math.max(0, now - Math.max(since, lastFinished));
    lastFinished = now;
  }
  unsentAck += size;
  if (ackScheduled) return;
  ackScheduled = true;
  queueMicrotask(() => {
    ackScheduled = false;
    const ack: [number, number] = [unsentAck, unsentMs];
    unsentAck = 0;
    unsentMs = 0;
    window.webkit?.messageHandlers?.qmAck?.postMessage(ack);
  });
}

function dispatch(state: ChannelState, message: unknown, ackSize: number): void {
  const since = performance.now();
  let result: unknown;
  try {
    result = (state.handler as (m: unknown) => unknown)(message);
  } catch (e) {
    console.error('channel handler failed', e);
  }
  if (ackSize === 0) return;
  if (result && typeof (result as PromiseLike<unknown>).then === 'function') {
    const done = () => acknowledge(ackSize, since);
    (result as PromiseLike<unknown>).then(done, done);
  } else {
    acknowledge(ackSize, since);
  }
}

// Called by the host with a batch of channel messages. Messages of a channel run
// in index order; one that arrives early waits for the ones before it.
export function deliver(batch: Delivery[]): void {
  for (const d of batch) {
    const ackSize = d.b !== undefined ? d.b.length : 0;
    const state = channels.get(d.c);
    if (!state) {
      if (ackSize) acknowledge(ackSize);
      continue;
    }
    const message = d.b !== undefined ? decodeBytes(d.b) : d.j;
    if (d.i !== state.next) {
      state.held.set(d.i, { message, ackSize });
      continue;
    }
    dispatch(state, message, ackSize);
    state.next++;
    while (state.held.has(state.next)) {
      const held = state.held.get(state.next)!;
      state.held.delete(state.next);
      dispatch(state, held.message, held.ackSize);
      state.next++;
    }
  }
}

// Calls a command of the core (or "plugin:…" of the host). Resolves with its
// value; rejects with the value the core rejected with.
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.webkit?.messageHandlers?.qm;
  if (!bridge) throw 'the host is not available';
  const reply = (await bridge.postMessage({ cmd, args: JSON.stringify(args) })) as Envelope;
  if (reply && reply.ok) return reply.value as T;
  throw reply ? reply.error : 'no answer from the host';
}

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

// Listens for an event sent to this window; resolves with the function that stops listening.
export async function listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn> {
  const channel = new Channel<HostEvent<T>>(handler);
  let id: number;
  try {
    id = await invoke<number>('plugin:event|listen', { event, handler: channel });
  } catch (e) {
    channel.close();
    throw e;
  }
  return () => {
    channel.close();
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => undefined);
  };
}

// Sends an event to every window (and the core's listeners).
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit', { event, payload: payload ?? null });
}

// Sends an event to one window.
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit_to', { target, event, payload: payload ?? null });
}

// The label of the window this page runs in.
export function currentWindowLabel(): string {
  return window.__qmWindowLabel ?? '';
}

window.__qm = { deliver, invoke, Channel, listen, emit, emitTo };

/**
 * Tells the host that this page can take keys. Until then the window keeps what
 * is typed into it (a window shows before its page has a terminal to type into);
 * the kept keys follow now, in order.
 */
export function readyForKeys(): void {
  window.webkit?.messageHandlers?.qmKeys?.postMessage(null);
}
