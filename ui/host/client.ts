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

declare global {
  interface Window {
    webkit?: { messageHandlers?: { qm?: HostBridge } };
    __qmWindowLabel?: string;
    __qm?: unknown;
  }
}

type Handler = (message: never) => unknown;

interface ChannelState {
  handler: Handler;
  next: number;
  held: Map<number, unknown>;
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

  // Stops delivery; later messages for it are dropped.
  close(): void {
    channels.delete(this.id);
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

function dispatch(state: ChannelState, message: unknown): void {
  try {
    void (state.handler as (m: unknown) => unknown)(message);
  } catch (e) {
    console.error('channel handler failed', e);
  }
}

// Called by the host with a batch of channel messages. Messages of a channel run
// in index order; one that arrives early waits for the ones before it.
export function deliver(batch: Delivery[]): void {
  for (const d of batch) {
    const state = channels.get(d.c);
    if (!state) continue;
    const message = d.b !== undefined ? decodeBytes(d.b) : d.j;
    if (d.i !== state.next) {
      state.held.set(d.i, message);
      continue;
    }
    dispatch(state, message);
    state.next++;
    while (state.held.has(state.next)) {
      const held = state.held.get(state.next);
      state.held.delete(state.next);
      dispatch(state, held);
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
