// The records that cross between the page and the core, field for field as the
// core writes or reads them. Sizes, times and the ids the core hands out are JSON
// numbers; an optional value that is absent is null.

/** Options of a new pane; every field may be left out, which the core reads as null. */
export interface SpawnOpts {
  cols?: number;
  rows?: number;
  cwd?: string;
  shell?: string;
  prompt?: string;
  promptStyle?: string;
  aliases?: AliasOpt[];
  promptInfo?: PromptInfoOpt;
  banner?: string;
  /** The secret the shell puts into its OSC 5170 commands (see `commandKey.ts`). */
  commandKey?: string;
}

/** Which segments the built-in prompt shows. */
export interface PromptInfoOpt {
  user: boolean;
  host: boolean;
  dir: boolean;
  branch: boolean;
  time: boolean;
  exitStatus: boolean;
  /** 0 to 255. */
  dirSegments: number;
}

export interface AliasOpt {
  name: string;
  command: string;
}

export interface DirListing {
  path: string;
  parent: string | null;
  entries: DirEntry[];
  truncated: boolean;
}

export interface DirEntry {
  name: string;
  path: string;
  isDir: boolean;
  isSymlink: boolean;
  hidden: boolean;
}

export interface TextFile {
  path: string;
  content: string;
  stamp: FileStamp;
  /** The file's absolute path with every link resolved: the same for every spelling of its path. */
  canonical: string;
}

export interface FileStamp {
  /** Milliseconds since 1970, or 0. */
  modifiedMs: number;
  size: number;
}

/** "lan": every IPv4 interface and an mDNS announcement; "loopback": 127.0.0.1 only. */
export type BindMode = 'lan' | 'loopback';

export interface RemoteConfig {
  bind: BindMode;
  /** 0 lets the core choose a free port. */
  port: number;
  allowResize: boolean;
}

export interface RemoteStatus {
  enabled: boolean;
  bind: BindMode;
  allowResize: boolean;
  port: number;
  host: string | null;
  hostName: string;
  fingerprint: string | null;
  sessions: SessionInfo[];
  devices: DeviceInfo[];
  pairing: PairingInfo | null;
}

export interface SessionInfo {
  id: number;
  deviceId: string;
  deviceName: string;
  address: string;
  /** Unix seconds. */
  connectedAt: number;
}

export interface DeviceInfo {
  id: string;
  name: string;
  platform: string;
  /** Unix seconds. */
  pairedAt: number;
  /** Unix seconds. */
  lastSeen: number;
}

export interface PairingInfo {
  code: string;
  secondsLeft: number;
  /** The pairing link shown as a QR code. */
  payload: string;
}

export interface WindowPanes {
  windowLabel: string;
  /** Milliseconds since 1970 of the window's last focus, 0 for a window never to be chosen. */
  focusedAt: number;
  focusedPaneId: string | null;
  panes: PublishedPane[];
}

export interface PublishedPane {
  id: string;
  title: string | null;
  cwd: string | null;
  cols: number;
  rows: number;
  preview: string;
  backgrounded: boolean;
}

export interface RemoteAction {
  windowLabel: string;
  action: 'create_pane' | 'close_pane';
  paneId: string | null;
  cwd: string | null;
  /** For "create_pane": answered with remote_pane_created. */
  requestId?: number | null;
}

export interface SnapshotRequest {
  windowLabel: string;
  requestId: number;
  paneId: string;
}

/** "remote-pane-resized": the grid a phone gave a pane's shell. */
export interface RemotePaneResized {
  paneId: string;
  cols: number;
  rows: number;
}

export interface PairingRequest {
  requestId: number;
  deviceName: string;
  platform: string;
  address: string;
}

/** Sent between windows when a detached pane goes back to the window that detached it. */
export interface ReattachRequest {
  paneId: string;
  owner: string | null;
}
