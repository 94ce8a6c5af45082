// The page side of the host: named commands to the core, per-call channels and
// events back from it, and the label of the current window. Requests travel as
// {cmd, args} with the arguments as JSON text; every answer is an envelope
// {ok, value} / {ok: false, error} so a rejection reaches the caller as the plain
// value the core sent (usually a string), not wrapped in an Error.
//
// Bulk values travel beside the JSON text, which holds a placeholder where each
// belongs, so they are never escaped into JSON and parsed again:
// - a byte array goes in base64 in the message's `bytes`, {"__qmBytes": i} in its
//   place (WebKit's messages carry strings; an ArrayBuffer arrives as an empty
//   object and a Uint8Array as an object of numbered keys);
// - a request whose order does not matter, or whose caller keeps it
//   (`invokeUnordered`), goes in the body of a POST to the host's own scheme,
//   which WebKit moves without converting: a long string as UTF-8,
//   {"__qmText": i} in its place, a byte array as it is. A message would have
//   the string (or the base64 text) converted twice more in the core's process.
// An answer's long strings come back beside its JSON too, in `texts`.

interface Envelope {
  ok: boolean;
  value?: unknown;
  error?: unknown;
  texts?: Text[]; // the strings that {"__qmText": i} in `value` stand for
}

// An answer's long string: ASCII as it is, other text as UTF-8 in base64.
type Text = string | { utf8: string };

interface Delivery {
  c: number; // channel id
  i: number; // message index within the channel
  j?: unknown; // a JSON message
  b?: Uint8Array; // bytes
  n?: number; // what the core counts of a JSON message until acknowledged
}

interface HostBridge {
  postMessage(message: { cmd: string; args: string; bytes?: string[] }): Promise<unknown>;
}

interface AckBridge {
  postMessage(ack: [bytes: number, ms: number, undrawn: number]): void;
}

interface KeysBridge {
  postMessage(message: null): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { qm?: HostBridge; qmAck?: AckBridge; qmKeys?: KeysBridge } };
    __qmWindowLabel?: string;
    __qm?: unknown;
    // Called by the page reader in the web process: the bytes read from the
    // stream named `token`, and the stream's end.
    __qmStreamData?: (token: string, bytes: Uint8Array) => void;
    __qmStreamEnd?: (token: string) => void;
  }
}

type Handler = (message: never) => unknown;

interface ChannelState {
  handler: Handler;
  next: number;
  held: Map<number, { message: unknown; ackSize: number; bytes: boolean }>;
  // The message stream was opened again: what the broken one was carrying is
  // lost, and the next message to come is the next one there is.
  resync?: boolean;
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
// finished. Messages dropped undrawn (their channel had closed) are counted
// apart, so that they free room without making the page seem faster than it
// is. The acknowledgements of one turn of the event loop travel together:
// sent at the end of each task instead, they let the next output in between the
// page's own tasks more often, and keys typed meanwhile wait longer.
let unsentAck = 0;
let unsentMs = 0;
let unsentUndrawn = 0;
let ackScheduled = false;
let lastFinished = 0;

function acknowledge(size: number, since?: number): void {
  if (since !== undefined) {
    const now = performance.now();
    unsentMs += Math.max(0, now - Math.max(since, lastFinished));
    lastFinished = now;
  } else {
    unsentUndrawn += size;
  }
  unsentAck += size;
  if (ackScheduled) return;
  ackScheduled = true;
  setTimeout(() => {
    ackScheduled = false;
    const ack: [number, number, number] = [unsentAck, unsentMs, unsentUndrawn];
    unsentAck = 0;
    unsentMs = 0;
    unsentUndrawn = 0;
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
  if (state.resync && i > state.next) {
    // Those held from before the break go first, in order; the gap is skipped.
    for (const k of [...state.held.keys()].filter((k) => k < i).sort((a, b) => a - b)) {
      const held = state.held.get(k)!;
      state.held.delete(k);
      dispatch(state, held.message, held.ackSize, held.bytes);
    }
    state.next = i;
  }
  state.resync = false;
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

const reopenWatchers = new Set<() => void>();

/**
 * Calls `watcher` each time the message stream is opened again after a break,
 * which loses what the broken stream was carrying; gives the function that
 * stops the calls.
 */
export function onStreamReopened(watcher: () => void): () => void {
  reopenWatchers.add(watcher);
  return () => reopenWatchers.delete(watcher);
}

/** The message stream was opened again after a break: every channel skips what the break lost. */
export function resyncChannels(): void {
  for (const state of channels.values()) state.resync = true;
  for (const watcher of [...reopenWatchers]) watcher();
}

// After a break the stream is opened again, at once and then less and less
// often while it keeps failing.
const REOPEN_FIRST_MS = 50;
const REOPEN_MOST_MS = 2000;

function newStreamToken(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// Reads the page's message stream from the host for as long as the page lives.
// The page asks for its stream under a name of its own; the web process's page
// reader then hands it what the stream brings under that name, a large read at a
// time (a stream from before, or meant for an earlier page in this view, brings
// another name and is ignored). A stream that ends or breaks while the page
// lives is opened again: the host keeps what it has not passed on for the next
// one, so the page's output does not stop for good.
async function readMessages(): Promise<void> {
  let wait = REOPEN_FIRST_MS;
  let current = '';
  let frames = new FrameReader(onFrame);
  let ended = (): void => undefined;
  window.__qmStreamData = (token, bytes) => {
    if (token !== current) return;
    wait = REOPEN_FIRST_MS;
    frames.push(bytes);
  };
  window.__qmStreamEnd = (token) => {
    if (token === current) ended();
  };
  for (let opened = 0; ; opened++) {
    if (opened > 0) resyncChannels();
    current = newStreamToken();
    frames = new FrameReader(onFrame);
    const end = new Promise<void>((resolve) => (ended = resolve));
    try {
      const response = await fetch(`${MESSAGES_URL}?stream=${current}`);
      if (!response.ok) throw new Error(`status ${response.status}`);
      await end;
    } catch (e) {
      console.error('the host message stream failed', e);
    }
    current = '';
    await new Promise((r) => setTimeout(r, wait));
    wait = Math.min(REOPEN_MOST_MS, wait * 2);
  }
}

type WellFormed = string & { isWellFormed(): boolean };
type Base64Bytes = Uint8Array & { toBase64?: () => string };
type FromBase64 = { fromBase64?: (text: string) => Uint8Array };

// Below this length a string costs less inside the JSON text than beside it.
const attachFrom = 4096;

function toBase64(bytes: Uint8Array): string {
  const native = (bytes as Base64Bytes).toBase64;
  if (native) return native.call(bytes);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000) as unknown as number[]);
  }
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as FromBase64).fromBase64;
  if (native) return native.call(Uint8Array, text);
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

// Takes the byte arrays (and, with `texts`, the long strings) among the argument
// object's own members out of it, where nativeCommands.ts puts bulk data. Gives the
// JSON text with placeholders, and what was taken in order. A string with a
// lone surrogate stays in the text, where the core refuses it as before.
function takeBulk(args: Record<string, unknown>, texts: boolean): { json: string; taken: (Uint8Array | string)[] } {
  const taken: (Uint8Array | string)[] = [];
  let sent = args;
  for (const key of Object.keys(args)) {
    const v = args[key];
    let placeholder: string;
    if (v instanceof Uint8Array) {
      placeholder = '__qmBytes';
    } else if (texts && typeof v === 'string' && v.length >= attachFrom && (v as WellFormed).isWellFormed()) {
      placeholder = '__qmText';
    } else {
      continue;
    }
    if (sent === args) sent = { ...args };
    sent[key] = { [placeholder]: taken.length };
    taken.push(v as Uint8Array | string);
  }
  return { json: JSON.stringify(sent), taken };
}

// Puts the answer's long strings back where their placeholders stand.
function placeTexts(value: unknown, texts: Text[]): unknown {
  if (value === null || typeof value !== 'object') return value;
  const entries = value as Record<string, unknown>;
  const keys = Object.keys(entries);
  if (keys.length === 1 && keys[0] === '__qmText') {
    const text = texts[entries.__qmText as number];
    return typeof text === 'string' ? text : new TextDecoder('utf-8', { ignoreBOM: true }).decode(fromBase64(text.utf8));
  }
  for (const key of keys) entries[key] = placeTexts(entries[key], texts);
  return value;
}

function settle<T>(reply: Envelope | undefined | null): T {
  if (reply && reply.ok) return (reply.texts ? placeTexts(reply.value, reply.texts) : reply.value) as T;
  throw reply ? reply.error : 'no answer from the host';
}

// Calls a command of the core (or "plugin:…" of the host). Resolves with its
// value; rejects with the value the core rejected with. Requests reach the core
// in the order they are made.
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.webkit?.messageHandlers?.qm;
  if (!bridge) throw 'the host is not available';
  const { json, taken } = takeBulk(args, false);
  const message = taken.length > 0 ? { cmd, args: json, bytes: taken.map((b) => toBase64(b as Uint8Array)) } : { cmd, args: json };
  return settle<T>((await bridge.postMessage(message)) as Envelope);
}

// Where a request with bulk text goes: the command's name follows.
const bulkRoute = 'quillmere://localhost/__qm/invoke/';

/**
 * As `invoke`, for a command whose order against other requests does not matter
 * (the file commands, which the core runs concurrently) or whose caller keeps
 * the order itself: a long string or a byte array among its arguments goes in
 * the body of a POST, so this request may reach the core before one made
 * earlier, or after one made later. The body is the parts' byte lengths as a
 * JSON list, a line feed, the argument JSON, a line feed, then the parts.
 */
export async function invokeUnordered<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const { json, taken } = takeBulk(args, true);
  if (taken.length === 0) return invoke<T>(cmd, args);
  const encoder = new TextEncoder();
  const parts = taken.map((p) => (typeof p === 'string' ? encoder.encode(p) : p));
  const head = encoder.encode(`${JSON.stringify(parts.map((p) => p.length))}\n${json}\n`);
  const body = new Uint8Array(head.length + parts.reduce((n, p) => n + p.length, 0));
  body.set(head);
  let at = head.length;
  for (const p of parts) {
    body.set(p, at);
    at += p.length;
  }
  let reply: Envelope;
  try {
    const response = await fetch(bulkRoute + encodeURIComponent(cmd), { method: 'POST', body });
    reply = (await response.json()) as Envelope;
  } catch {
    throw 'the host is not available';
  }
  return settle<T>(reply);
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

window.__qm = { deliver, invoke, invokeUnordered, Channel, listen, emit, emitTo };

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
