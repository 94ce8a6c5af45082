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

export class FakeHost {
  posted: Posted[] = [];
  answer: (cmd: string, args: Record<string, unknown>) => Answer | Promise<Answer> = () => null;
  private readonly nextIndex = new Map<number, number>();

  install(): this {
    window.webkit = {
      messageHandlers: {
        qm: {
          postMessage: async (m) => {
            const args = JSON.parse(m.args) as Record<string, unknown>;
            this.posted.push({ cmd: m.cmd, args });
            const a = await this.answer(m.cmd, args);
            if (a !== null && typeof a === 'object' && 'reject' in a) return { ok: false, error: a.reject };
            return { ok: true, value: a ?? null };
          },
        },
      },
    };
    return this;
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
