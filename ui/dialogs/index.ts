// Every dialog registers itself with the dialog host when its module loads;
// the page loads them all here, one folder per group of dialogs.
import './score';
import './bars';
import './effects';
import './prefs';
import './info';
