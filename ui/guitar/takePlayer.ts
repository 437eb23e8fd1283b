// The player's settings during a take: the recorded track (or every track,
// when calibrating) muted, the metronome on, a deeper output buffer and the
// player's time on the audio clock; all saved at the start and put back at
// the end.
import type { AlphaTabApi } from '@coderline/alphatab';
import { editorDoc } from '../editor/editorDoc';
import type { Score } from '../editor/model';
import { appState } from '../base/store';
import { keepOutputTime, setOutputBuffer } from '../sound/outputOrder';
import { externalActive } from '../sound/outputChoice';
import { setCountIn, setMetronome, setTrackMute } from '../sound/player';
import { onNextMidiLoad } from '../sound/engineSlot';
import type { Take } from './takeRecord';

// The player's sound passes through the page's thread, which also redraws the
// tab: while a take records it holds this much sound ahead, so a redraw at a
// busy moment cannot leave the output without samples. (The worklet counts
// the time in interleaved samples, so it holds half of it: two seconds,
// topped up when one is left.)
export const takeBufferMs = 4000;

export function savePlayer(score: Score): Take['saved'] {
  const player = appState().player;
  return {
    metronome: player.metronome,
    countIn: player.countIn,
    mutes: score.tracks.map((t) => t.playbackInfo.isMute),
    buffer: null,
  };
}

export function setTakePlayer(calibrate: boolean, track: number): void {
  const take0 = calibrate ? -1 : track;
  editorDoc.score.tracks.forEach((_t, i) => {
    if (calibrate || i === take0) setTrackMute(i, true);
  });
  setMetronome(true);
  setCountIn(calibrate);
}

export function holdOutputBuffer(e: AlphaTabApi, saved: Take['saved']): void {
  saved.buffer = setOutputBuffer(e, takeBufferMs);
  // the player's time runs with the audio clock while the take records: a
  // stall of the page's thread that leaves the output short drops that much
  // of the sound instead of holding the score back while the guitar plays on
  keepOutputTime(e, true);
}

export function restorePlayer(e: AlphaTabApi | null, saved: Take['saved']): void {
  if (e && saved.buffer !== null) setOutputBuffer(e, saved.buffer);
  keepOutputTime(e, externalActive());
  setMetronome(saved.metronome);
  setCountIn(saved.countIn);
  editorDoc.score.tracks.forEach((t, i) => {
    const was = saved.mutes[i] ?? false;
    if (t.playbackInfo.isMute !== was) setTrackMute(i, was);
  });
}

export function reloadPlayerMidi(e: AlphaTabApi): Promise<void> {
  return new Promise((resolve) => {
    const off = onNextMidiLoad(e, finish);
    const timer = setTimeout(finish, 3000);
    function finish() {
      off();
      clearTimeout(timer);
      resolve();
    }
    e.loadMidiForScore();
  });
}
