// The dialogs of this group, each registered by its own module.
import './ScoreInfo';
import './SaveTemplate';
import './TrackProps';
import './AddTrack';
