// The page's host client in one place, also reachable as window.__qm (the host
// delivers channel messages through it, and tests drive the page with it).
import { Channel, currentWindowLabel, deliver, emit, emitTo, invoke, invokeUnordered, listen } from './client';
import { confirm } from './dialog';
import { CloseRequestedEvent, getAllWindows, getCurrentWindow, WebviewWindow } from './window';

export * from './client';
export * from './dialog';
export * from './selection';
export * from './window';

window.__qm = {
  deliver,
  invoke,
  invokeUnordered,
  Channel,
  listen,
  emit,
  emitTo,
  currentWindowLabel,
  confirm,
  WebviewWindow,
  CloseRequestedEvent,
  getCurrentWindow,
  getAllWindows,
};
