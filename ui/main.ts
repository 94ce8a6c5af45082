// The application bundle: the host client (it must be in place before the core
// delivers anything), the stylesheet (the page's own rules, then the shared
// overlay layer, then the pieces drawn on it, then the side panels), then the
// page's entry, which chooses the kind of window from the query string. The
// entry is asked for first; a main window's first shell then starts at once and
// reads its start-up files while the window's code arrives.
import './host';
import { beginPage } from './windows/pageStart';
import './styles/index.css';
import './styles/overlay.css';
import './styles/settings.css';
import './styles/background.css';
import './styles/sidebar.css';
import './styles/editor.css';

const entry = import('./windows/entry');
const start = beginPage();

void entry.then((e) => e.startPage(undefined, start));
