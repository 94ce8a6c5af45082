// The application bundle: the stylesheet, then the page's entry, which chooses the
// kind of window from the query string.
import './styles/index.css';

void import('./windows/entry').then((entry) => entry.startPage());
