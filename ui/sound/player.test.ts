import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AlphaTabApi } from '@coderline/alphatab';
import { synth } from '@coderline/alphatab';
import { editorDoc } from '../editor/editorDoc';
import { linkedTex } from '../testing/opsTestKit';
import { drumScore } from '../testing/editorTesting';
import { outputEvents } from '../testing/fakeEngine';
import { appState, defaultPlayer } from '../base/store';
import * as player from './player';
import { holdPlace, setScoreEngine } from './engineSlot';

// A stand-in for the engine's player surface: it records what was asked of it.
function fakeEngine() {
  const calls: string[] = [];
  const e = {
    playerState: synth.PlayerState.Paused,
    tickPosition: 0,
    playbackRange: null as synth.PlaybackRange | null,
    isLooping: false,
    metronomeVolume: 0,
    countInVolume: 0,
    playbackSpeed: 1,
    score: editorDoc.score,
    tickCache: {
      getMasterBarStart: (mb: { index: number }) => mb.index * 3840,
      getBeatStart: (b: { voice: { bar: { index: number } }; playbackStart: number }) =>
        b.voice.bar.index * 3840 + b.playbackStart,
    },
    player: { resetChannelStates: () => calls.push('reset') },
    // the MIDI output follows every engine the page gets
    ...outputEvents(),
    play: () => calls.push(`play@${e.tickPosition}`),
    pause: () => calls.push('pause'),
    stop: () => calls.push('stop'),
    playNote: (n: { fret: number; string: number }) => calls.push(`note ${n.string}/${n.fret}`),
    loadMidiForScore: () => calls.push('loadMidi'),
    changeTrackMute: (ts: { index: number }[], on: boolean) => calls.push(`mute ${ts.map((t) => t.index)} ${on}`),
    changeTrackSolo: (ts: { index: number }[], on: boolean) => calls.push(`solo ${ts.map((t) => t.index)} ${on}`),
    changeTrackVolume: (ts: { index: number }[], v: number) => calls.push(`volume ${ts.map((t) => t.index)} ${v.toFixed(3)}`),
  };
  return { e, calls, api: e as unknown as AlphaTabApi };
}

beforeEach(() => {
  editorDoc.load(linkedTex('\\track "Guitar" 3.3.4 5.2.4 r.4 r.4 | 7.1.2 8.1.2 | 0.6.1 \\track "Bass" 1.4.1 | 2.4.1 | 3.4.1'));
  appState().setPlayer({ ...defaultPlayer, ready: true });
  appState().say('');
});
afterEach(() => {
  setScoreEngine(null);
  vi.useRealTimers();
});

describe('play and pause', () => {
  it('says the sound is loading without an engine or before the player is ready', () => {
    player.playStop();
    expect(appState().message).toBe('Sound is still loading…');
    const { api, calls } = fakeEngine();
    setScoreEngine(api);
    appState().setPlayer({ ready: false });
    appState().say('');
    player.playStop();
    expect(appState().message).toBe('Sound is still loading…');
    expect(calls).toEqual([]);
  });

  it.each([
    ['cursor', 3840 + 1920, null],
    ['start', 0, null],
    ['bar', 3840, [3840, 7680]],
  ])('mode %s starts at tick %i', (mode, tick, range) => {
    const { e, api, calls } = fakeEngine();
    setScoreEngine(api);
    appState().setPlayer({ mode: mode as 'cursor' });
    editorDoc.setCursor({ track: 0, bar: 1, beat: 1, string: 1 });
    player.playStop();
    expect(calls).toEqual([`play@${tick}`]);
    expect(e.playbackRange ? [e.playbackRange.startTick, e.playbackRange.endTick] : null).toEqual(range);
  });

  it('pauses while playing, and a play from a bar seeks while playing', () => {
    const { e, api, calls } = fakeEngine();
    setScoreEngine(api);
    e.playerState = synth.PlayerState.Playing;
    player.playStop();
    player.playFromBar(2);
    expect(calls).toEqual(['pause']);
    expect(e.tickPosition).toBe(7680);
    player.playFromBar(9);
    expect(appState().message).toBe('Sound is still loading…');
  });

  // the reload stops the player for a moment: a click then finds it paused
  it.each([
    ['playing', synth.PlayerState.Playing],
    ['stopped by the reload', synth.PlayerState.Paused],
  ])('a play from a bar while the MIDI is made again (%s) moves where the player resumes', (_, state) => {
    const { e, api } = fakeEngine();
    setScoreEngine(api);
    e.playerState = state;
    const resumeAt = holdPlace(1920);
    player.playFromBar(2);
    expect(resumeAt()).toBe(7680);
  });

  it.each([
    [3, 2],
    [0.1, 0.25],
    [0.75, 0.75],
    [Number.NaN, 1],
  ])('speed %f becomes %f', (asked, got) => {
    const { e, api } = fakeEngine();
    setScoreEngine(api);
    player.setSpeed(asked);
    expect([appState().player.speed, e.playbackSpeed]).toEqual([got, got]);
  });

  it('keeps settings in the store without an engine', () => {
    player.setMetronome(true);
    player.setCountIn(true);
    player.setLooping(true);
    expect(appState().player).toMatchObject({ metronome: true, countIn: true, looping: true });
  });
});

describe('auditioning', () => {
  it('sounds the note on the cursor string, once per 200 ms', () => {
    vi.useFakeTimers();
    const { api, calls } = fakeEngine();
    setScoreEngine(api);
    editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 4 });
    vi.advanceTimersByTime(1000);
    player.auditionEdit();
    vi.advanceTimersByTime(100);
    player.auditionEdit();
    vi.advanceTimersByTime(150);
    editorDoc.setCursor({ track: 0, bar: 0, beat: 1, string: 1 });
    player.auditionEdit(); // no note on string 1: the beat's first note
    expect(calls).toEqual(['note 4/3', 'note 5/5']);
  });

  it('waits 250 ms after the last digit on a drum track, and never while playing or switched off', () => {
    vi.useFakeTimers();
    editorDoc.load(drumScore([38]));
    const { e, api, calls } = fakeEngine();
    setScoreEngine(api);
    vi.advanceTimersByTime(10000); // past the last audition of earlier tests
    player.auditionEdit();
    vi.advanceTimersByTime(100);
    player.auditionEdit();
    vi.advanceTimersByTime(249);
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(calls.length).toBe(1);
    e.playerState = synth.PlayerState.Playing;
    vi.advanceTimersByTime(1000);
    player.auditionEdit();
    vi.advanceTimersByTime(1000);
    e.playerState = synth.PlayerState.Paused;
    appState().setPlayer({ playEdited: false });
    player.auditionEdit();
    vi.advanceTimersByTime(1000);
    expect(calls.length).toBe(1);
  });

  it('plays a pitch through a throwaway score with the cursor track instrument', () => {
    const { api } = fakeEngine();
    const played: { fret: number; beat: { voice: { bar: { staff: { track: { playbackInfo: { program: number } } } } } } }[] = [];
    (api as unknown as { playNote: (n: never) => void }).playNote = (n) => played.push(n);
    setScoreEngine(api);
    editorDoc.score.tracks[0].playbackInfo.program = 30;
    const before = editorDoc.revision;
    player.playPitch(64);
    expect(played[0].fret).toBe(64);
    expect(played[0].beat.voice.bar.staff.track.playbackInfo.program).toBe(30);
    expect(editorDoc.revision).toBe(before);
  });
});

describe('mixer', () => {
  it('changes the engine at once, marks unsaved without an undo step', () => {
    const { api, calls } = fakeEngine();
    setScoreEngine(api);
    const undoable = editorDoc.history.undoStack.length;
    player.setTrackMute(1, true);
    player.setTrackSolo(0, true);
    player.setTrackVolume(0, 13);
    player.setTrackVolume(1, 16);
    expect(calls).toEqual(['mute 1 true', 'solo 0 true', 'volume 0 1.000', 'volume 1 1.231']);
    expect(editorDoc.dirty).toBe(true);
    expect(player.isMixerRevision(editorDoc.revision)).toBe(true);
    expect(editorDoc.history.undoStack.length).toBe(undoable);
    expect(editorDoc.score.tracks[1].playbackInfo.isMute).toBe(true);
  });

  it('regenerates pan and program through the debounced reload, and the program reaches the instrument automation', () => {
    const { api, calls } = fakeEngine();
    let reloads = 0;
    setScoreEngine(api, { reload: () => reloads++ });
    player.setTrackPan(0, 3);
    player.setTrackProgram(1, 40);
    expect(reloads).toBe(2);
    expect(calls).not.toContain('loadMidi');
    const track = editorDoc.score.tracks[1];
    const first = track.staves[0].bars[0].voices[0].beats[0];
    expect(track.playbackInfo.program).toBe(40);
    expect(first.getAutomation(2)?.value ?? track.playbackInfo.program).toBe(40);
  });

  it('after a MIDI load resets the channels and sets mute, solo and volume of every track', () => {
    const { e, api, calls } = fakeEngine();
    editorDoc.score.tracks[1].playbackInfo.isMute = true;
    editorDoc.score.tracks[0].playbackInfo.volume = 13;
    editorDoc.score.tracks[1].playbackInfo.volume = 8;
    appState().setPlayer({ metronome: true, speed: 0.5, looping: true });
    player.applyPlayerState(api);
    expect(calls).toEqual(['reset', 'mute 1 true', 'mute 0 false', 'solo 0,1 false', 'volume 0 1.000', 'volume 1 0.615']);
    expect([e.metronomeVolume, e.countInVolume, e.isLooping, e.playbackSpeed]).toEqual([1, 0, true, 0.5]);
  });
});
