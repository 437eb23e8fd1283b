// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PlayerMode, synth } from '@coderline/alphatab';
import type { AlphaTabApi } from '@coderline/alphatab';
import { editorDoc } from '../editor/editorDoc';
import { relinkScore } from '../editor/model';
import { insertBars, newScore } from '../editor/scoreParts';
import { fake } from '../testing/fakeServices';
import { appState } from '../base/store';
import { adoptBackingTrack, applyPlayerMode, attachBackingTrack, barStarts, enableAudioTrack, formatMs, loadAudioTrack, parseMs, removeAudioTrack, removeBarStart, setBarStart, sniffAudioType, sniffingBlob } from './backingTrack';
import { audioTrackBytes, audioTrackPlaying, audioTrackStore } from './audioTrackState';
import { setScoreEngine } from './engineSlot';
import { seekTo } from './player';
import { outputEvents } from '../testing/fakeEngine';

vi.mock('../base/bridge', async () => (await import('../testing/fakeServices')).bridge);
vi.mock('../base/host', async () => (await import('../testing/fakeServices')).host);
vi.mock('../base/services/dialog', async () => ({
  open: async () => fake.picks.shift()?.path ?? null,
}));

const mp3 = new Uint8Array([0x49, 0x44, 0x33, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xfb]);
const bars = () => barStarts().map((p) => [p.barIndex, p.millisecondOffset]);

beforeEach(() => {
  fake.reset();
  fake.inHost = true;
  setScoreEngine(null);
  editorDoc.load(newScore());
  adoptBackingTrack(editorDoc.score);
  appState().say('');
});
afterEach(() => setScoreEngine(null));

async function load(name = 'take.mp3', bytes = mp3) {
  fake.disk.set('/music/' + name, bytes);
  fake.picks.push({ name, path: '/music/' + name, data: bytes });
  await loadAudioTrack();
}

describe('audio types', () => {
  const pad = (...b: number[]) => new Uint8Array([...b, ...new Array(16).fill(0)]);
  const ascii = (s: string, at = 0) => pad(...new Array(at).fill(0), ...[...s].map((c) => c.charCodeAt(0)));
  it.each([
    ['ID3', ascii('ID3'), 'audio/mpeg'],
    ['RIFF/WAVE', new Uint8Array([...ascii('RIFF').slice(0, 8), ...[...'WAVE'].map((c) => c.charCodeAt(0)), 0, 0, 0, 0]), 'audio/wav'],
    ['RIFF without WAVE', ascii('RIFF'), ''],
    ['OggS', ascii('OggS'), 'audio/ogg'],
    ['fLaC', ascii('fLaC'), 'audio/flac'],
    ['ftyp at 4', ascii('ftyp', 4), 'audio/mp4'],
    ['EBML', pad(0x1a, 0x45, 0xdf, 0xa3), 'audio/webm'],
    ['MPEG frame', pad(0xff, 0xfb), 'audio/mpeg'],
    ['ADTS frame', pad(0xff, 0xf1), 'audio/aac'],
    ['0xff without sync bits', pad(0xff, 0x1b), ''],
    ['short', new Uint8Array([0x49, 0x44, 0x33]), ''],
  ])('%s', (_, bytes, type) => expect(sniffAudioType(bytes)).toBe(type));

  it('a blob of one byte array gets the sniffed type; a given type or two parts stay as asked', () => {
    const B = sniffingBlob(Blob);
    expect(new B([mp3]).type).toBe('audio/mpeg');
    expect(new B([mp3], { type: 'audio/x-custom' }).type).toBe('audio/x-custom');
    expect(new B([mp3, mp3]).type).toBe('');
    expect(new B(['text']).type).toBe('');
  });
});

describe('time texts', () => {
  it.each([
    [0, '0:00.000'],
    [65250, '1:05.250'],
    [720000, '12:00.000'],
    [-5, '0:00.000'],
  ])('formatMs(%i) = %s', (ms, text) => expect(formatMs(ms)).toBe(text));

  it.each([
    ['1:05.25', 65250],
    ['65.25', 65250],
    ['1:00:00', 3600000],
    [' 1,5 ', 1500],
    ['1:02.5', 62500],
    ['1:2:3:4', null],
    ['.', null],
    ['', null],
    ['1::2', null],
    ['1:-2', null],
    ['1.2.3', null],
    ['abc', null],
  ])('parseMs(%j) = %j', (text, ms) => expect(parseMs(text)).toBe(ms));
});

describe('holding a recording', () => {
  it('loading one sets bar 1 at 0:00.000, switches it on and says where to sync', async () => {
    await load();
    expect(audioTrackBytes()).toEqual(mp3);
    expect(audioTrackStore.getState()).toMatchObject({ name: 'take.mp3', enabled: true });
    expect(audioTrackPlaying()).toBe(true);
    expect(bars()).toEqual([[0, 0]]);
    expect(editorDoc.dirty).toBe(true);
    expect(appState().message).toBe('Audio track: take.mp3. Set where bar 1 starts in Sound > Audio Track.');
    setBarStart(2, 5000);
    await load('other.wav');
    expect(bars()).toEqual([[0, 0], [2, 5000]]);
  });

  it('a cancelled choice changes nothing', async () => {
    const v = audioTrackStore.getState().version;
    await loadAudioTrack();
    expect([audioTrackBytes(), audioTrackStore.getState().version, editorDoc.dirty]).toEqual([null, v, false]);
  });

  it('goes into the score only while held', async () => {
    await load();
    const s = editorDoc.score;
    attachBackingTrack(s);
    expect(s.backingTrack?.rawAudioFile).toBe(audioTrackBytes());
    removeAudioTrack();
    attachBackingTrack(s);
    expect(s.backingTrack).toBeUndefined();
    expect([bars(), audioTrackStore.getState().name, audioTrackStore.getState().enabled]).toEqual([[], null, false]);
    enableAudioTrack(true);
    expect(audioTrackPlaying()).toBe(false);
  });
});

describe('bar starts', () => {
  beforeEach(async () => {
    const score = newScore();
    insertBars(score, 4, 4);
    relinkScore(score);
    editorDoc.load(score);
    await load();
    setBarStart(4, 62500);
  });

  it('stores a bar start, rounding and never below 0, and nudges it', () => {
    expect(bars()).toEqual([[0, 0], [4, 62500]]);
    setBarStart(4, 62480.4);
    expect(bars()).toEqual([[0, 0], [4, 62480]]);
    removeBarStart(0);
    setBarStart(1, 10);
    setBarStart(1, -10);
    expect(bars()).toEqual([[1, 0], [4, 62480]]);
  });

  it.each([
    [2, 0, 'Bar 3 must start after bar 1 (0:00.000).'],
    [2, 62500, 'Bar 3 must start before bar 5 (1:02.500).'],
    [6, 62000, 'Bar 7 must start after bar 5 (1:02.500).'],
    [0, 70000, 'Bar 1 must start before bar 5 (1:02.500).'],
  ])('refuses bar %i at %i ms', (bar, ms, text) => {
    expect(setBarStart(bar, ms)).toBe(false);
    expect(appState().message).toBe(text);
    expect(bars()).toEqual([[0, 0], [4, 62500]]);
  });

  it('removing a bar start removes every point of that bar', () => {
    editorDoc.score.applyFlatSyncPoints([
      ...editorDoc.score.exportFlatSyncPoints(),
      { barIndex: 4, barOccurence: 1, barPosition: 0, millisecondOffset: 90000 },
    ]);
    removeBarStart(4);
    expect(editorDoc.score.exportFlatSyncPoints().map((p) => p.barIndex)).toEqual([0]);
  });
});

describe('the player mode', () => {
  function engine(playing: boolean) {
    const ready = new Set<() => void>();
    const e = {
      score: editorDoc.score,
      playerState: playing ? synth.PlayerState.Playing : synth.PlayerState.Paused,
      tickPosition: 1920,
      settings: { player: { playerMode: PlayerMode.EnabledSynthesizer } },
      log: [] as string[],
      pause() {
        this.log.push('pause');
        this.playerState = synth.PlayerState.Paused;
      },
      play() {
        this.log.push(`play@${this.tickPosition}`);
      },
      updateSettings() {
        this.log.push(`mode ${this.settings.player.playerMode}`);
        // the engine reports ready while it applies the settings
        for (const h of [...ready]) h();
      },
      loadMidiForScore() {
        this.log.push('load');
      },
      updateSyncPoints() {
        this.log.push('sync');
      },
      playerReady: {
        on(h: () => void) {
          ready.add(h);
          return () => ready.delete(h);
        },
      },
      fireReady() {
        for (const h of [...ready]) h();
      },
      handlers: () => ready.size,
      // the MIDI output follows every engine the page gets
      ...outputEvents(),
    };
    setScoreEngine(e as unknown as AlphaTabApi);
    return e;
  }

  it('switching on while playing pauses, changes the mode, reloads and resumes at the same tick on ready', async () => {
    await load();
    enableAudioTrack(false);
    const e = engine(true);
    enableAudioTrack(true);
    expect(e.log).toEqual(['pause', `mode ${PlayerMode.EnabledBackingTrack}`, 'load']);
    e.tickPosition = 0;
    e.fireReady();
    await new Promise((r) => setTimeout(r, 5));
    expect(e.log.slice(3)).toEqual(['play@1920']);
    expect(e.handlers()).toBe(0);
    expect(editorDoc.score.backingTrack?.rawAudioFile).toEqual(mp3);
  });

  it('a seek while the player waits for ready is where it resumes', async () => {
    await load();
    enableAudioTrack(false);
    const e = engine(true);
    enableAudioTrack(true);
    seekTo(7680);
    e.tickPosition = 0;
    e.fireReady();
    await new Promise((r) => setTimeout(r, 5));
    expect(e.log.slice(3)).toEqual(['play@7680']);
  });

  it('switching off while stopped changes the mode without playing', async () => {
    await load();
    const e = engine(false);
    e.settings.player.playerMode = PlayerMode.EnabledBackingTrack;
    enableAudioTrack(false);
    e.fireReady();
    await new Promise((r) => setTimeout(r, 5));
    expect(e.log).toEqual([`mode ${PlayerMode.EnabledSynthesizer}`, 'load']);
    expect(e.tickPosition).toBe(1920);
  });

  it('without a reload and no mode change, a playing player resumes at once', async () => {
    const e = engine(true);
    applyPlayerMode(false);
    await new Promise((r) => setTimeout(r, 5));
    expect(e.log).toEqual(['pause', 'play@1920']);
  });

  it('sync point changes reach the engine that shows the open score', async () => {
    await load();
    const e = engine(false);
    setBarStart(1, 2000);
    expect(e.log).toContain('sync');
  });
});
