// The page's own objects for a browser driven by automation (the end-to-end
// tests and benchmarks); a person's browser or window never loads this.
import { editorDoc } from '../editor/editorDoc';
import { loadScoreBytes, newScore } from '../editor/scoreParts';
import * as flows from '../files/flows';
import { printScore } from '../files/print';
import * as midiOutput from '../midi/output';
import * as backingTrack from '../sound/backingTrack';
import * as player from '../sound/player';
import { appState, playheadStore } from './store';

export function exposePage(): void {
  Object.defineProperty(window, '__quorvalinPage', {
    configurable: true,
    value: Object.freeze({ editorDoc, appState, playheadStore, player, midiOutput, printScore, loadScoreBytes, newScore, flows, backingTrack }),
  });
}
