// The page's own objects for a browser driven by automation (the end-to-end
// tests and benchmarks); a person's browser or window never loads this. The
// player, the MIDI output and the backing track are offered whole, with the
// engine and the held recording they read, as the scripts use them together.
import { options as preactOptions } from 'preact';
import { editorDoc } from '../editor/editorDoc';
import { loadScoreBytes, newScore, newScoreFor } from '../editor/scoreParts';
import * as flows from '../files/flows';
import * as gpExport from '../editor/gpExport';
import * as inputLink from '../guitar/link';
import { checkStore, inputStore } from '../guitar/stores';
import * as take from '../guitar/take';
import * as takeEdit from '../guitar/takeEdit';
import * as takeLive from '../guitar/takeLive';
import * as takePlayer from '../guitar/takePlayer';
import * as takePosition from '../guitar/takePosition';
import * as timeline from '../guitar/timeline';
import { describeBars } from '../guitar/writeBars';
import { printScore } from '../score/print';
import * as midiBytes from '../sound/midiBytes';
import * as midiForward from '../sound/midiForward';
import * as outputChoice from '../sound/outputChoice';
import * as backingTrack from '../sound/backingTrack';
import * as audioTrackState from '../sound/audioTrackState';
import * as player from '../sound/player';
import { scoreEngine } from '../sound/engineSlot';
import { appState, playheadStore } from '../base/store';

export function exposePage(): void {
  Object.defineProperty(window, '__quorvalinPage', {
    configurable: true,
    value: Object.freeze({ editorDoc, appState, playheadStore, player: { ...player, scoreEngine }, midiOutput: Object.freeze({ ...midiBytes, ...outputChoice, ...midiForward }), printScore, loadScoreBytes, newScore, newScoreFor, flows, gpExport, backingTrack: { ...backingTrack, ...audioTrackState }, input: { ...inputLink, ...take, ...takePosition, ...takeEdit, ...takePlayer, ...takeLive, ...timeline, describeBars, inputStore, checkStore } }),
  });
  // the benchmarks time the frame's own redraws through the renderer's hooks
  Object.defineProperty(window, '__quorvalinRenderer', { configurable: true, value: preactOptions });
}
