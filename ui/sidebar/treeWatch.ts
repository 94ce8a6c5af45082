// Keeps the core's watched-folder set equal to the folders the tree shows. The
// core holds one watcher per window, so its calls must never overlap or
// reorder: every call runs on one chain, each step after the previous one has
// settled, and a failing step is dropped so the chain goes on. Renders that
// follow one another while an update waits its turn go out as one call with the
// latest list.

import { fsUnwatch, fsWatch, fsWatchDirs } from '../host/nativeCommands';

export interface TreeWatchDeps {
  /** The sidebar is shown. */
  isOpen(): boolean;
  /** The next value of the tree's request counter. */
  nextTick(): number;
  /** No listing of `dir` was started at or after tick `t`. */
  listedBefore(dir: string, t: number): boolean;
  /** Lists `dir` again (at most one request in flight per folder). */
  load(dir: string): void;
  /** The folders that the system's limit of watches leaves without updates changed. */
  onOverLimit(dirs: ReadonlySet<string>): void;
}

const ignore = (): void => undefined;

/** A folder list's identity: equal lists, equal keys. */
const identityOf = (dirs: readonly string[]): string => dirs.join('\n');

export class TreeWatch {
  private ops: Promise<void> = Promise.resolve();
  private wantDirs: readonly string[] = [];
  private wantKey: string | null = null;
  private sentKey: string | null = null;
  private watched = new Set<string>();
  private overLimit: ReadonlySet<string> = new Set();
  private pumpQueued = false;

  constructor(private readonly deps: TreeWatchDeps) {}

  /** Of the folders watched, those the system's limit of watches left without updates. */
  get overLimitDirs(): ReadonlySet<string> {
    return this.overLimit;
  }

  /** The folders last sent to the core, exactly as sent. */
  get watchedDirs(): ReadonlySet<string> {
    return this.watched;
  }

  start(): void {
    this.queue(async () => {
      // Without a watcher the tree still lists; it just does not update by itself.
      await fsWatch((batch) => this.onBatch(batch)).catch(ignore);
      this.forgetSent();
    });
  }

  /** Called by every render while open, with the folders it shows. */
  want(dirs: readonly string[]): void {
    const key = identityOf(dirs);
    if (key === this.wantKey) return;
    this.wantKey = key;
    this.wantDirs = dirs;
    if (this.pumpQueued) return;
    this.pumpQueued = true;
    this.queue(() => this.pump());
  }

  /** Closing: an update still queued then sends nothing. */
  end(): void {
    this.wantKey = null;
    this.queue(async () => {
      await fsUnwatch().catch(ignore);
      this.forgetSent();
    });
  }

  private forgetSent(): void {
    this.watched = new Set();
    this.sentKey = null;
    this.setOverLimit([]);
  }

  private setOverLimit(dirs: readonly string[]): void {
    const next = new Set(dirs);
    if (next.size === this.overLimit.size && dirs.every((d) => this.overLimit.has(d))) return;
    this.overLimit = next;
    this.deps.onOverLimit(next);
  }

  private queue(step: () => Promise<void>): void {
    this.ops = this.ops.then(step).then(ignore, ignore);
  }

  private async pump(): Promise<void> {
    this.pumpQueued = false;
    const key = this.wantKey;
    const dirs = this.wantDirs;
    if (!this.deps.isOpen() || key === null || key === this.sentKey) return;
    const t = this.deps.nextTick();
    const overLimit = await fsWatchDirs([...dirs]).catch((): string[] => []);
    this.setOverLimit(overLimit);
    const before = this.watched;
    this.watched = new Set(dirs);
    this.sentKey = key;
    // A folder newly watched is listed once its watch is in place, so no change
    // can fall between the listing and the watch; one listed since is left alone.
    for (const dir of dirs) if (!before.has(dir) && this.deps.listedBefore(dir, t)) this.deps.load(dir);
  }

  private onBatch(batch: unknown): void {
    if (!this.deps.isOpen() || !Array.isArray(batch)) return;
    for (const dir of batch) if (typeof dir === 'string' && this.watched.has(dir)) this.deps.load(dir);
  }
}
