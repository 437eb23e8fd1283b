// The dialogs of this group, each registered by its own module.
import './copyCutClear';
import './pasteBars';
import './signatures';
import './repeats';
import './MarkerDialog';
import './TextDialog';
import './ChordDialog';
import './TempoDialog';
import './TransposeDialog';
import './BarCheckDialog';
