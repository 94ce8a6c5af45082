// Reused memory for a terminal's output on its way into the widget. Each chunk is
// copied into the ring and its space is given back, oldest first, once the widget
// has processed it. A chunk kept by the widget for a while would otherwise
// outlive the script engine's young-object collections, and the flood's worth of
// such chunks stayed in memory until a full collection came.
export class ByteRing {
  private readonly buf: Uint8Array;
  private head = 0; // where the next copy starts
  private readonly starts: number[] = []; // starts of the copies in use, oldest first
  private oldest = 0; // index into starts of the oldest copy in use

  constructor(size: number) {
    this.buf = new Uint8Array(size);
  }

  /** A copy of `bytes` in the ring, or null when it has no room for it now (or nothing to copy). */
  take(bytes: Uint8Array): Uint8Array | null {
    const n = bytes.length;
    if (n === 0) return null;
    const inUse = this.starts.length - this.oldest;
    if (inUse === 0) this.head = 0;
    const tail = inUse === 0 ? this.buf.length : this.starts[this.oldest];
    let start: number;
    if (inUse === 0 || this.head > tail) {
      // Free: from head to the end, then from the beginning to tail.
      if (this.buf.length - this.head >= n) start = this.head;
      else if (inUse !== 0 && tail >= n) start = 0;
      else return null;
    } else {
      // Free: from head to tail (nothing when they meet).
      if (tail - this.head < n) return null;
      start = this.head;
    }
    this.buf.set(bytes, start);
    this.head = start + n;
    this.starts.push(start);
    return this.buf.subarray(start, start + n);
  }

  /** Gives back the oldest copy in use. */
  release(): void {
    if (this.oldest >= this.starts.length) return;
    this.oldest++;
    if (this.oldest === this.starts.length || this.oldest > 1024) {
      this.starts.splice(0, this.oldest);
      this.oldest = 0;
    }
  }
}
