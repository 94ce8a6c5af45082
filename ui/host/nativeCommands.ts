// The page's one gateway to the core: every command and event of the program is
// named here and nowhere else. Each function builds the argument object with the
// keys the core reads, converts byte data at the boundary, makes the channel of
// a streaming command, and hands back the result or the rejection value
// unchanged. Nothing here retries, waits, caches or catches.

import { Channel, emit, invoke, invokeUnordered, listen, onStreamReopened, type UnlistenFn } from './client';
import type {
  DirListing,
  FileStamp,
  PairingRequest,
  ReattachRequest,
  RemoteAction,
  RemoteConfig,
  RemotePaneResized,
  RemoteStatus,
  SnapshotRequest,
  SpawnOpts,
  TextFile,
  WindowPanes,
} from '../core/types';

export type { UnlistenFn };
// A pane on its way to another window learns that output sent to it was lost in a break.
export { onStreamReopened };

/**
 * Receives one chunk of a pane's output. What it returns is how long the chunk
 * counts as in flight: the host takes the chunk as consumed once a returned
 * promise settles (at once for any other value).
 */
export type OutputHandler = (bytes: Uint8Array) => unknown;

/** Bytes come as a byte array from the host, or as a JSON list of byte values. */
function toBytes(message: unknown): Uint8Array {
  if (message instanceof Uint8Array) return message;
  return Uint8Array.from(message as ArrayLike<number>);
}

function outputChannel(handler: OutputHandler): Channel<unknown> {
  // The handler is in place before the command goes out, so output that comes
  // ahead of the command's answer is not lost.
  return new Channel<unknown>((message) => handler(toBytes(message)));
}

// Pane commands.

export function spawnPty(opts: SpawnOpts, handler: OutputHandler): Promise<string> {
  return invoke<string>('spawn_pty', { onOutput: outputChannel(handler), opts });
}

/** Answers the pane's command key (null from a core that keeps none). */
export async function attachPty(paneId: string, handler: OutputHandler): Promise<string | null> {
  const key = await invoke<unknown>('attach_pty', { paneId, onOutput: outputChannel(handler) });
  return typeof key === 'string' ? key : null;
}

// A paste of this size or more goes by the bulk route, which carries bytes
// about three times faster than a message (a message's text is converted twice
// on its way into the core) but may overtake requests made before it or be
// overtaken by later ones. So a pane's writes keep their order by hand: a bulk
// write waits until the pane's earlier writes are answered, and writes made
// while one is on its way wait for it. Other writes go at once, in order.
const BULK_WRITE_FROM = 64 * 1024;
const ignore = (): void => undefined;

interface WriteLane {
  settled: Promise<void>; // when every write made so far has been answered
  bulk: number; // bulk writes not yet answered
}
const writeLanes = new Map<string, WriteLane>();

/** The bytes go as a byte array, which the client carries in bulk; the core reads the list of their values. */
export async function writePty(paneId: string, bytes: ArrayLike<number>): Promise<void> {
  const data = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
  const bulk = data.length >= BULK_WRITE_FROM;
  let lane = writeLanes.get(paneId);
  if (!lane) {
    lane = { settled: Promise.resolve(), bulk: 0 };
    writeLanes.set(paneId, lane);
  }
  const send = (): Promise<unknown> =>
    bulk ? invokeUnordered('write_pty', { paneId, data }) : invoke('write_pty', { paneId, data });
  const sent = bulk || lane.bulk > 0 ? lane.settled.then(send) : send();
  const settled = Promise.all([lane.settled, sent.then(ignore, ignore)]).then(ignore);
  lane.settled = settled;
  if (bulk) lane.bulk++;
  void settled.then(() => {
    if (bulk) lane.bulk--;
    if (lane.settled === settled) writeLanes.delete(paneId);
  });
  await sent;
}

export async function resizePty(paneId: string, cols: number, rows: number): Promise<void> {
  await invoke('resize_pty', { paneId, cols, rows });
}

export async function closePty(paneId: string): Promise<void> {
  await invoke('close_pty', { paneId });
}

export async function stashHandoff(paneId: string, data: string): Promise<void> {
  await invoke('stash_handoff', { paneId, data });
}

/**
 * As stashHandoff, for a pane on its way to another window: from now on the
 * core holds the pane's output for the window that attaches next. Resolves with
 * the bytes the pane's current channel was sent before the hold, or null when
 * the pane is not registered.
 */
export function stashHandoffHolding(paneId: string, data: string): Promise<number | null> {
  return invoke<number | null>('stash_handoff', { paneId, data, hold: true });
}

/** The panes this window's previous page left behind when it went away (a crash, a reload). */
export async function orphanedPanes(): Promise<string[]> {
  const ids = await invoke<unknown>('list_panes', { orphaned: true });
  return Array.isArray(ids) ? (ids as string[]) : [];
}

/** The screen stashed for the pane, or null when there is none. */
export function takeHandoff(paneId: string): Promise<string | null> {
  return invoke<string | null>('take_handoff', { paneId });
}

// File commands.

/** Without a path the core lists the home folder. */
export function readDir(path?: string | null): Promise<DirListing> {
  return invoke<DirListing>('read_dir', { path: path ?? null });
}

// The core keeps one folder watcher per window: a new one replaces the last,
// and the last one's channel is closed here with it rather than kept forever.
let watchChannel: Channel<string[]> | null = null;

/** Each message is the list of watched folders that changed, as given to `fsWatchDirs`. */
export async function fsWatch(handler: (dirs: string[]) => unknown): Promise<void> {
  watchChannel?.close();
  const onChange = new Channel<string[]>(handler);
  watchChannel = onChange;
  await invoke('fs_watch', { onChange });
}

/** The folders, as given, that the system's limit of watches left unwatched (none: all are watched). */
export async function fsWatchDirs(dirs: string[]): Promise<string[]> {
  const overLimit = await invoke<string[] | null>('fs_watch_dirs', { dirs });
  return overLimit ?? [];
}

export async function fsUnwatch(): Promise<void> {
  try {
    await invoke('fs_unwatch', {});
  } finally {
    watchChannel?.close();
    watchChannel = null;
  }
}

export function readTextFile(path: string): Promise<TextFile> {
  return invoke<TextFile>('read_text_file', { path });
}

/** Null when the file does not exist. */
export function fileStamp(path: string): Promise<FileStamp | null> {
  return invoke<FileStamp | null>('file_stamp', { path });
}

/**
 * The file's new stamp, or null when the file on disk no longer matches
 * `expected` and nothing was written. With `expected` null nothing is checked.
 */
export function writeTextFile(path: string, content: string, expected: FileStamp | null): Promise<FileStamp | null> {
  // File commands run concurrently in the core: nothing relies on their order.
  return invokeUnordered<FileStamp | null>('write_text_file', { path, content, expected });
}

/** The chosen file, or null when the dialog was cancelled. */
export function pickFile(): Promise<string | null> {
  return invoke<string | null>('pick_file', {});
}

// Remote-control commands.

export async function publishPanes(snapshot: WindowPanes): Promise<void> {
  await invoke('publish_panes', { snapshot });
}

export async function provideSnapshot(
  requestId: number,
  paneId: string,
  serialized: string,
  cols: number,
  rows: number,
): Promise<void> {
  await invoke('provide_snapshot', { requestId, paneId, serialized, cols, rows });
}

/**
 * Answers a phone's request for a new pane with the pane made, or null. False
 * when the request no longer waits: the phone was told none was made.
 */
export function remotePaneCreated(requestId: number, paneId: string | null): Promise<boolean> {
  return invoke<boolean>('remote_pane_created', { requestId, paneId });
}

export function remoteStatus(): Promise<RemoteStatus> {
  return invoke<RemoteStatus>('remote_status', {});
}

export function remoteEnable(config: RemoteConfig): Promise<RemoteStatus> {
  return invoke<RemoteStatus>('remote_enable', { config });
}

export function remoteDisable(): Promise<RemoteStatus> {
  return invoke<RemoteStatus>('remote_disable', {});
}

export function remotePairingStart(): Promise<RemoteStatus> {
  return invoke<RemoteStatus>('remote_pairing_start', {});
}

export function remotePairingCancel(): Promise<RemoteStatus> {
  return invoke<RemoteStatus>('remote_pairing_cancel', {});
}

export async function remotePairingRespond(requestId: number, approve: boolean): Promise<void> {
  await invoke('remote_pairing_respond', { requestId, approve });
}

export function remoteRevokeDevice(deviceId: string): Promise<RemoteStatus> {
  return invoke<RemoteStatus>('remote_revoke_device', { deviceId });
}

export function remoteDisconnectSession(sessionId: number): Promise<RemoteStatus> {
  return invoke<RemoteStatus>('remote_disconnect_session', { sessionId });
}

// Events. Every listener hears its event from any sender; which window an event
// is meant for is the caller's to check.

/** The handler receives the id of the pane whose shell ended. */
export function onPtyExit(handler: (paneId: string) => void): Promise<UnlistenFn> {
  return listen<string>('pty-exit', (e) => handler(e.payload));
}

export function onReattachPane(handler: (paneId: string, owner: string | null) => void): Promise<UnlistenFn> {
  return listen<Partial<ReattachRequest>>('reattach-pane', (e) => handler(e.payload.paneId as string, e.payload.owner ?? null));
}

/** Tells every window, this one included, that a detached pane goes back to `owner`. */
export function emitReattachPane(paneId: string, owner: string | null): Promise<void> {
  const payload: ReattachRequest = { paneId, owner };
  return emit('reattach-pane', payload);
}

export function onRemoteAction(handler: (action: RemoteAction) => void): Promise<UnlistenFn> {
  return listen<RemoteAction>('remote-action', (e) => handler(e.payload));
}

export function onRemoteSnapshotRequest(handler: (request: SnapshotRequest) => void): Promise<UnlistenFn> {
  return listen<SnapshotRequest>('remote-snapshot-request', (e) => handler(e.payload));
}

export function onRemotePairingRequest(handler: (request: PairingRequest) => void): Promise<UnlistenFn> {
  return listen<PairingRequest>('remote-pairing-request', (e) => handler(e.payload));
}

/** A pairing request ended without this window's answer (the phone gave up, remote control went off, time ran out). */
export function onRemotePairingEnded(handler: (requestId: number) => void): Promise<UnlistenFn> {
  return listen<{ requestId: number }>('remote-pairing-ended', (e) => handler(e.payload.requestId));
}

/** A phone gave a pane's shell its own grid; the window that holds the pane shows it at that size. */
export function onRemotePaneResized(handler: (resized: RemotePaneResized) => void): Promise<UnlistenFn> {
  return listen<RemotePaneResized>('remote-pane-resized', (e) => handler(e.payload));
}

/** The session of a phone that sized the pane ended; the pane's window fits it to itself again. */
export function onRemotePaneReleased(handler: (paneId: string) => void): Promise<UnlistenFn> {
  return listen<{ paneId: string }>('remote-pane-released', (e) => handler(e.payload.paneId));
}

export function onRemoteStatusChanged(handler: (status: RemoteStatus) => void): Promise<UnlistenFn> {
  return listen<RemoteStatus>('remote-status-changed', (e) => handler(e.payload));
}
