// Draws the echo of what the user typed at once, instead of at the widget's next
// animation frame.
//
// The widget draws what changed at the browser's next animation frame, which
// comes at the display's beat: painted without GL (the host's choice where GL
// runs in software) a typed key's echo, back from the shell within a couple of
// milliseconds, then waited up to a frame more, half a frame on average (a
// key showed 14.6 ms after it was pressed, a textarea's key 4.5 ms). Output
// that answers a key (small, and soon after it) is drawn as soon as the widget
// has taken it in; anything else, a flood above all, keeps the frame's beat.
//
// The widget has no public way to draw now: widgetFrames.ts reaches its render
// scheduler for it.

/** How long after a key output still counts as its answer. */
export const ECHO_WINDOW_MS = 1000;
/** The most output that counts as an answer to a key: an echo, a prompt, a line. */
export const ECHO_MOST_BYTES = 4096;

/** Whether output of `bytes` bytes, taken in at `now`, answers a key typed at `keyAt`. */
export function answersKey(bytes: number, now: number, keyAt: number): boolean {
  return bytes <= ECHO_MOST_BYTES && now - keyAt <= ECHO_WINDOW_MS;
}
