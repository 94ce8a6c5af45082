// A stand-in for the native host in front-end unit tests: it sits where the
// webview's message handler sits, so the real page client runs on top of it. It
// records every request, answers through `answer`, and sends channel messages
// the way the host does.

import { deliver } from './client';

export interface Posted {
  cmd: string;
  args: Record<string, unknown>;
}

/** What `answer` gives: a value, or `{ reject }` for a refusal with that value. */
export type Answer = unknown | { reject: unknown };

// What the core reads: each posted byte array (base64) where its placeholder
// stands, as the list of its values.
function withBytes(args: Record<string, unknown>, bytes: string[]): Record<string, unknown> {
  for (const [key, value] of Object.entries(args)) {
    const index = (value as { __qmBytes?: number } | null)?.__qmBytes;
    if (index !== undefined) args[key] = Array.from(Buffer.from(bytes[index], 'base64'));
  }
  return args;
}

// The arguments of a bulk request's body (lengths, arguments, parts), each part
// where its placeholder stands.
function withParts(body: Uint8Array): Record<string, unknown> {
  const buffer = Buffer.from(body);
  const first = buffer.indexOf(10);
  const second = buffer.indexOf(10, first + 1);
  const lengths = JSON.parse(buffer.subarray(0, first).toString()) as number[];
  const args = JSON.parse(buffer.subarray(first + 1, second).toString()) as Record<string, unknown>;
  const parts: Buffer[] = [];
  let at = second + 1;
  for (const n of lengths) {
    parts.push(buffer.subarray(at, at + n));
    at += n;
  }
  for (const [key, value] of Object.entries(args)) {
    const ref = (value ?? {}) as { __qmText?: number; __qmBytes?: number };
    if (ref.__qmText !== undefined) args[key] = parts[ref.__qmText].toString('utf8');
    if (ref.__qmBytes !== undefined) args[key] = Array.from(parts[ref.__qmBytes]);
  }
  return args;
}

export class FakeHost {
  posted: Posted[] = [];
  answer: (cmd: string, args: Record<string, unknown>) => Answer | Promise<Answer> = () => null;
  private readonly nextIndex = new Map<number, number>();

  install(): this {
    window.webkit = {
      messageHandlers: {
        qm: {
          postMessage: async (m) =>
            this.request(m.cmd, withBytes(JSON.parse(m.args) as Record<string, unknown>, m.bytes ?? [])),
        },
      },
    };
    // Requests with bulk text come as a POST to the host's scheme.
    globalThis.fetch = (async (url: string, init: RequestInit) => {
      const cmd = decodeURIComponent(url.slice(url.lastIndexOf('/') + 1));
      return new Response(JSON.stringify(await this.request(cmd, withParts(init.body as Uint8Array))));
    }) as typeof fetch;
    return this;
  }

  private async request(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.posted.push({ cmd, args });
    const a = await this.answer(cmd, args);
    if (a !== null && typeof a === 'object' && 'reject' in a) return { ok: false, error: a.reject };
    return { ok: true, value: a ?? null };
  }

  /** The requests of one command, in order. */
  calls(cmd: string): Record<string, unknown>[] {
    return this.posted.filter((p) => p.cmd === cmd).map((p) => p.args);
  }

  /** The id of the channel passed under `key` in the last request that had one. */
  channelOf(key: string): number {
    for (let i = this.posted.length - 1; i >= 0; i--) {
      const ref = this.posted[i].args[key] as { __qmChannel?: number } | undefined;
      if (ref && typeof ref.__qmChannel === 'number') return ref.__qmChannel;
    }
    throw new Error(`no channel under ${key}`);
  }

  /** Sends bytes or a JSON message on a channel. */
  send(channel: number, message: Uint8Array | unknown): void {
    const i = this.nextIndex.get(channel) ?? 0;
    this.nextIndex.set(channel, i + 1);
    if (message instanceof Uint8Array) {
      deliver([{ c: channel, i, b: message }]);
    } else {
      deliver([{ c: channel, i, j: message }]);
    }
  }
}
