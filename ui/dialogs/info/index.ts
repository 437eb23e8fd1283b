// The dialogs of this group, each registered by its own module.
import './ShortcutsDialog';
import './AboutDialog';
import './RecentDialog';
