// Page entry. Loaded on demand by the bundle so the page's first paint does not
// wait for the window controllers.
import { startTwoPanes } from './twoPanes';

export async function startPage(): Promise<void> {
  const app = document.getElementById('app');
  if (!app) throw new Error('missing #app container');
  document.documentElement.dataset.qmStarted = 'true';
  await startTwoPanes(app);
}
