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
  b?: Uint8Array; // bytes
  n?: number; // what the core counts of a JSON message until acknowledged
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
  held: Map<number, { message: unknown; ackSize: number; bytes: boolean }>;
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

// Every message counts against the core's allowance for this window until the
// page has finished with it: a JSON message once handed to its handler, a byte
// message when the handler's returned promise settles (a terminal has drawn the
// bytes), or at once for a handler that returns nothing. The core sizes that
// allowance by the page's own drawing rate, so each acknowledgement carries the
// time the page spent on the messages: from when one was handed to its handler,
// or the one before it was finished, whichever is later, to when it is
// finished. The acknowledgements of one turn of the event loop travel together:
// sent at the end of each task instead, they let the next output in between the
// page's own tasks more often, and keys typed meanwhile wait longer.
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
  setTimeout(() => {
    ackScheduled = false;
    const ack: [number, number] = [unsentAck, unsentMs];
    unsentAck = 0;
    unsentMs = 0;
    window.webkit?.messageHandlers?.qmAck?.postMessage(ack);
  }, 0);
}

function dispatch(state: ChannelState, message: unknown, ackSize: number, settles: boolean): void {
  const since = performance.now();
  let result: unknown;
  try {
    result = (state.handler as (m: unknown) => unknown)(message);
  } catch (e) {
    console.error('channel handler failed', e);
  }
  if (ackSize === 0) return;
  if (settles && result && typeof (result as PromiseLike<unknown>).then === 'function') {
    const done = () => acknowledge(ackSize, since);
    (result as PromiseLike<unknown>).then(done, done);
  } else {
    acknowledge(ackSize, since);
  }
}

// Hands one message of a channel to its handler. Messages of a channel run in
// index order; one that arrives early waits for the ones before it.
function receive(c: number, i: number, message: unknown, ackSize: number, bytes: boolean): void {
  const state = channels.get(c);
  if (!state) {
    if (ackSize) acknowledge(ackSize);
    return;
  }
  if (i !== state.next) {
    state.held.set(i, { message, ackSize, bytes });
    return;
  }
  dispatch(state, message, ackSize, bytes);
  state.next++;
  while (state.held.has(state.next)) {
    const held = state.held.get(state.next)!;
    state.held.delete(state.next);
    dispatch(state, held.message, held.ackSize, held.bytes);
    state.next++;
  }
}

// Delivers a batch of channel messages.
export function deliver(batch: Delivery[]): void {
  for (const d of batch) {
    if (d.b !== undefined) receive(d.c, d.i, d.b, d.b.length, true);
    else receive(d.c, d.i, d.j, d.n ?? 0, false);
  }
}

// The core's frames: a header of six little-endian 32-bit words (body length,
// kind, channel low and high, index low and high), then the body: raw bytes or
// JSON text. A body that arrives whole is handed on as a view of the chunk it
// came in; one cut across chunks is put together first.
const HEADER = 24;
const MESSAGES_URL = '/__qm/messages';
const KIND_BYTES = 0x62; // 'b'
const KIND_JSON = 0x6a; // 'j'
const utf8 = new TextDecoder();

const word = (b: Uint8Array, at: number): number => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;

export class FrameReader {
  private readonly head = new Uint8Array(HEADER);
  private headFilled = 0;
  private frame: Uint8Array | null = null; // a frame begun in an earlier chunk
  private filled = 0;

  constructor(private readonly onFrame: (c: number, i: number, kind: number, body: Uint8Array) => void) {}

  push(chunk: Uint8Array): void {
    let at = 0;
    while (at < chunk.length) {
      if (this.frame === null) {
        const left = chunk.length - at;
        if (this.headFilled === 0 && left >= HEADER) {
          const size = HEADER + word(chunk, at);
          if (left >= size) {
            this.emit(chunk, at, size);
            at += size;
            continue;
          }
          this.frame = new Uint8Array(size);
          this.frame.set(chunk.subarray(at));
          this.filled = left;
          return;
        }
        const take = Math.min(HEADER - this.headFilled, left);
        this.head.set(chunk.subarray(at, at + take), this.headFilled);
        this.headFilled += take;
        at += take;
        if (this.headFilled < HEADER) return;
        this.headFilled = 0;
        this.frame = new Uint8Array(HEADER + word(this.head, 0));
        this.frame.set(this.head);
        this.filled = HEADER;
      }
      const take = Math.min(this.frame.length - this.filled, chunk.length - at);
      this.frame.set(chunk.subarray(at, at + take), this.filled);
      this.filled += take;
      at += take;
      if (this.filled === this.frame.length) {
        const frame = this.frame;
        this.frame = null;
        this.emit(frame, 0, frame.length);
      }
    }
  }

  private emit(b: Uint8Array, at: number, size: number): void {
    const c = word(b, at + 8) + word(b, at + 12) * 2 ** 32;
    const i = word(b, at + 16) + word(b, at + 20) * 2 ** 32;
    this.onFrame(c, i, word(b, at + 4), b.subarray(at + HEADER, at + size));
  }
}

function onFrame(c: number, i: number, kind: number, body: Uint8Array): void {
  if (kind === KIND_BYTES) {
    receive(c, i, body, body.length, true);
  } else if (kind === KIND_JSON) {
    let message: unknown;
    try {
      message = JSON.parse(utf8.decode(body));
    } catch (e) {
      console.error('channel message is not JSON', e);
    }
    receive(c, i, message, body.length, false);
  }
}

// Reads the page's message stream from the host for as long as the page lives.
async function readMessages(): Promise<void> {
  try {
    const response = await fetch(MESSAGES_URL);
    if (!response.ok || !response.body) throw new Error(`status ${response.status}`);
    const reader = response.body.getReader();
    const frames = new FrameReader(onFrame);
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      frames.push(value);
    }
  } catch (e) {
    console.error('the host message stream failed', e);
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

// In the host, the core's messages come on one stream the page opens at once.
if (window.webkit?.messageHandlers?.qmAck) void readMessages();

/**
 * Tells the host that this page can take keys. Until then the window keeps what
 * is typed into it (a window shows before its page has a terminal to type into);
 * the kept keys follow now, in order.
 */
export function readyForKeys(): void {
  window.webkit?.messageHandlers?.qmKeys?.postMessage(null);
}
