// The dialogs of this group, each registered by its own module.
import './AboutDialog';
import './RecentDialog';
