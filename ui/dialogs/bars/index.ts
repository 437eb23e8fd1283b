// The dialogs of this group, each registered by its own module.
import './copyCutClear';
import './pasteBars';
import './signatures';
import './repeats';
