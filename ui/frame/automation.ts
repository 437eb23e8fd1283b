// The page's own objects for a browser driven by automation (the end-to-end
// tests and benchmarks); a person's browser or window never loads this.
import { options as preactOptions } from 'preact';
import { editorDoc } from '../editor/editorDoc';
import { loadScoreBytes, newScore, newScoreFor } from '../editor/scoreParts';
import * as flows from '../files/flows';
import * as inputLink from '../input/link';
import { checkStore, inputStore } from '../input/stores';
import * as take from '../input/take';
import * as timeline from '../input/timeline';
import { describeBars } from '../input/writeBars';
import { printScore } from '../files/print';
import * as midiOutput from '../midi/output';
import * as backingTrack from '../sound/backingTrack';
import * as player from '../sound/player';
import { appState, playheadStore } from './store';

export function exposePage(): void {
  Object.defineProperty(window, '__quorvalinPage', {
    configurable: true,
    value: Object.freeze({ editorDoc, appState, playheadStore, player, midiOutput, printScore, loadScoreBytes, newScore, newScoreFor, flows, backingTrack, input: { ...inputLink, ...take, ...timeline, describeBars, inputStore, checkStore } }),
  });
  // the benchmarks time the frame's own redraws through the renderer's hooks
  Object.defineProperty(window, '__quorvalinRenderer', { configurable: true, value: preactOptions });
}
