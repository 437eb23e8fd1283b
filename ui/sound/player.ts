// The page's one control surface over the engine's player: play and pause from
// the chosen start point, seek, looping, metronome, count-in, speed, the short
// sounds that confirm an edit, and the mixer.
import { type AlphaTabApi, model, synth } from '@coderline/alphatab';
import { cursorBeat, cursorNote, editStaff, isDrumTrack } from '../editor/cursor';
import { editorDoc } from '../editor/editorDoc';
import { relinkScore } from '../editor/model';
import { makeTuning, newScore } from '../editor/scoreParts';
import { appState } from '../base/store';
import { flushMidi, isPlaying, moveHeldPlace, reloadMidi, scoreEngine } from './engineSlot';
import { externalSeek, externalSpeed, sendMixerState } from './midiForward';
import { audioTrackPlaying } from './audioTrackState';

export const loadingText = 'Sound is still loading…';

// Revisions that only a mixer change made: the drawing is unchanged by them.
const mixerRevisions = new Set<number>();

export function isMixerRevision(revision: number): boolean {
  return mixerRevisions.has(revision);
}

function mixerChanged(track: number): void {
  editorDoc.markDirty();
  mixerRevisions.add(editorDoc.revision);
  if (mixerRevisions.size > 256) mixerRevisions.delete(mixerRevisions.values().next().value as number);
  sendMixerState(track);
}

// ---- play, pause, seek ------------------------------------------------------------

export function playStop(): void {
  const e = scoreEngine();
  if (!e || !appState().player.ready) {
    appState().say(loadingText);
    return;
  }
  if (isPlaying(e)) {
    e.pause();
    return;
  }
  flushMidi();
  e.playbackRange = null;
  const cache = e.tickCache;
  const { score, cursor } = editorDoc;
  const beat = cursorBeat(score, cursor);
  if (cache && beat) {
    const mode = appState().player.mode;
    if (mode === 'start') {
      e.tickPosition = 0;
    } else if (mode === 'bar') {
      const master = score.masterBars[cursor.bar];
      const start = cache.getMasterBarStart(master);
      const range = new synth.PlaybackRange();
      range.startTick = start;
      range.endTick = start + master.calculateDuration();
      e.playbackRange = range;
      e.tickPosition = start;
    } else {
      e.tickPosition = cache.getBeatStart(beat);
    }
  }
  e.play();
}

export function playFromBar(bar: number): void {
  const e = scoreEngine();
  const master = editorDoc.score.masterBars[bar];
  flushMidi();
  if (!e || !appState().player.ready || !e.tickCache || !master) {
    appState().say(loadingText);
    return;
  }
  e.playbackRange = null;
  const tick = e.tickCache.getMasterBarStart(master);
  if (isPlaying(e)) {
    seekTo(tick);
  } else {
    // a MIDI made again stops the player until it is in, then resumes at the held place
    moveHeldPlace(tick);
    e.tickPosition = tick;
    e.play();
  }
}

export function seekTo(tick: number): void {
  const e = scoreEngine();
  if (!e) return;
  e.tickPosition = tick;
  moveHeldPlace(tick);
  externalSeek(tick);
}

export function stopPlayback(): void {
  scoreEngine()?.stop();
}

// ---- player settings: the store always, the engine when there is one -------------

export function setLooping(on: boolean): void {
  appState().setPlayer({ looping: on });
  const e = scoreEngine();
  if (e) e.isLooping = on;
}

export function setMetronome(on: boolean): void {
  appState().setPlayer({ metronome: on });
  const e = scoreEngine();
  if (e) e.metronomeVolume = on ? 1 : 0;
}

export function setCountIn(on: boolean): void {
  appState().setPlayer({ countIn: on });
  const e = scoreEngine();
  if (e) e.countInVolume = on ? 1 : 0;
}

export function setSpeed(speed: number): void {
  const value = Math.max(0.25, Math.min(2, Number.isFinite(speed) ? speed : 1));
  appState().setPlayer({ speed: value });
  const e = scoreEngine();
  if (e) e.playbackSpeed = value;
  externalSpeed(value);
}

// ---- auditioning ---------------------------------------------------------------------

const drumDelayMs = 250;
const gapMs = 200;
let lastAudition: number | null = null;
let drumTimer: ReturnType<typeof setTimeout> | null = null;

export function auditionEdit(): void {
  const e = scoreEngine();
  if (!e || !appState().player.playEdited || isPlaying(e)) return;
  if (isDrumTrack(editorDoc.score, editorDoc.cursor)) {
    // two-digit drum numbers sound once, after the last digit
    if (drumTimer !== null) clearTimeout(drumTimer);
    drumTimer = setTimeout(() => {
      drumTimer = null;
      auditionNow();
    }, drumDelayMs);
  } else {
    auditionNow();
  }
}

export function auditionNow(): void {
  const e = scoreEngine();
  // before the player is ready the engine's audio nodes are not running yet
  if (!e || !appState().player.ready || audioTrackPlaying() || isPlaying(e)) return;
  const now = performance.now();
  if (lastAudition !== null && now - lastAudition < gapMs) return;
  lastAudition = now;
  const { score, cursor } = editorDoc;
  const beat = cursorBeat(score, cursor);
  const note = cursorNote(score, cursor) ?? beat?.notes[0] ?? null;
  if (note) e.playNote(note);
}

/** Sounds one pitch with the cursor track's instrument, through a throwaway score. */
export function playPitch(pitch: number): void {
  const e = scoreEngine();
  if (!e || !appState().player.ready || audioTrackPlaying()) return;
  const source = editorDoc.score.tracks[editorDoc.cursor.track];
  const score = newScore();
  const track = score.tracks[0];
  track.playbackInfo.program = source?.playbackInfo.program ?? track.playbackInfo.program;
  editStaff(score, 0).stringTuning = makeTuning([0]);
  const beat = editStaff(score, 0).bars[0].voices[0].beats[0];
  beat.isEmpty = false;
  const note = new model.Note();
  note.string = 1;
  note.fret = pitch;
  beat.addNote(note);
  relinkScore(score);
  e.playNote(note);
}

// ---- mixer -----------------------------------------------------------------------------

function trackAt(t: number): model.Track | null {
  return editorDoc.score.tracks[t] ?? null;
}

export function setTrackMute(t: number, on: boolean): void {
  const track = trackAt(t);
  if (!track) return;
  track.playbackInfo.isMute = on;
  scoreEngine()?.changeTrackMute([track], on);
  mixerChanged(t);
}

export function setTrackSolo(t: number, on: boolean): void {
  const track = trackAt(t);
  if (!track) return;
  track.playbackInfo.isSolo = on;
  scoreEngine()?.changeTrackSolo([track], on);
  mixerChanged(t);
}

/** 13 is full volume, as the view re-applies it after each MIDI load. */
export const volumeScale = 13;

export function setTrackVolume(t: number, volume: number): void {
  const track = trackAt(t);
  if (!track) return;
  track.playbackInfo.volume = Math.max(0, Math.min(16, volume));
  scoreEngine()?.changeTrackVolume([track], track.playbackInfo.volume / volumeScale);
  mixerChanged(t);
}

// Pan and program live in the MIDI itself: they go through the view's debounced
// regeneration, so a slider drag reloads once and a playing score plays on.
export function setTrackPan(t: number, pan: number): void {
  const track = trackAt(t);
  if (!track) return;
  track.playbackInfo.balance = Math.max(0, Math.min(16, pan));
  mixerChanged(t);
  reloadMidi();
}

export function setTrackProgram(t: number, program: number): void {
  const track = trackAt(t);
  if (!track) return;
  track.playbackInfo.program = Math.max(0, Math.min(127, Math.round(program)));
  // the first beat's instrument automation is what playback and saving read
  relinkScore(editorDoc.score, t);
  mixerChanged(t);
  reloadMidi();
}

/** After every MIDI load: mixer and player settings back onto the engine. */
export function applyPlayerState(e: AlphaTabApi): void {
  const tracks = e.score?.tracks ?? [];
  e.player?.resetChannelStates();
  const muted = tracks.filter((t) => t.playbackInfo.isMute);
  const soloed = tracks.filter((t) => t.playbackInfo.isSolo);
  if (muted.length) e.changeTrackMute(muted, true);
  if (tracks.length - muted.length) e.changeTrackMute(tracks.filter((t) => !t.playbackInfo.isMute), false);
  if (soloed.length) e.changeTrackSolo(soloed, true);
  if (tracks.length - soloed.length) e.changeTrackSolo(tracks.filter((t) => !t.playbackInfo.isSolo), false);
  applyVolumes(e);
  const p = appState().player;
  e.metronomeVolume = p.metronome ? 1 : 0;
  e.countInVolume = p.countIn ? 1 : 0;
  e.isLooping = p.looping;
  e.playbackSpeed = p.speed;
}

export function applyVolumes(e: AlphaTabApi): void {
  for (const t of e.score?.tracks ?? []) e.changeTrackVolume([t], t.playbackInfo.volume / volumeScale);
}
