// The dialogs of this group, each registered by its own module.
export {};

// marker, text, chord, tempo, transpose and the bar check
import './MarkerDialog';
import './TextDialog';
import './ChordDialog';
import './TempoDialog';
import './TransposeDialog';
import './BarCheckDialog';
