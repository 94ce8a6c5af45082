// The application bundle: the host client (it must be in place before the core
// delivers anything), the stylesheet, then the page's entry, which chooses the
// kind of window from the query string.
import './host';
import './styles/index.css';

void import('./windows/entry').then((entry) => entry.startPage());
