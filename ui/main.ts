// The application bundle: the host client (it must be in place before the core
// delivers anything), the stylesheet (the page's own rules, then the shared
// overlay layer, then the pieces drawn on it, then the side panels), then the
// page's entry, which chooses the kind of window from the query string.
import './host';
import './styles/index.css';
import './styles/overlay.css';
import './styles/settings.css';
import './styles/background.css';
import './styles/sidebar.css';
import './styles/editor.css';

void import('./windows/entry').then((entry) => entry.startPage());
