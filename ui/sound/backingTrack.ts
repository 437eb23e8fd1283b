// The backing track: an audio recording of the song held by the page, played
// by the engine in place of its synthesiser, with sync points that say where
// bars start in it. The bytes go into the score whenever it is saved or drawn.
import { type AlphaTabApi, PlayerMode, model } from '@coderline/alphatab';
import { editorDoc } from '../editor/editorDoc';
import type { Score } from '../editor/model';
import { inHost, pickBrowserFile, readScoreFile } from '../base/bridge';
import { baseName } from '../base/paths';
import { appState } from '../base/store';
import { audioTrackBytes, audioTrackChanged, audioTrackPlaying, audioTrackStore, holdAudio } from './audioTrackState';
import { applyOutputRouting, externalPanic } from './outputChoice';
import { holdPlace, isPlaying, scoreEngine } from './engineSlot';

export const audioExtensions = ['mp3', 'wav', 'ogg', 'm4a', 'aac', 'flac', 'opus', 'webm'] as const;

// ---- the score's backing track ----------------------------------------------

export function attachBackingTrack(score: Score): void {
  const held = audioTrackBytes();
  if (held) {
    if (!score.backingTrack) score.backingTrack = new model.BackingTrack();
    score.backingTrack.rawAudioFile = held;
  } else {
    score.backingTrack = undefined;
  }
}

/** Takes a freshly loaded score's recording as the held audio, switched off. */
export function adoptBackingTrack(score: Score): void {
  holdAudio(score.backingTrack?.rawAudioFile ?? null);
  // a saved file keeps offsets in audio frames: whole milliseconds again
  const points = score.exportFlatSyncPoints();
  if (points.some((p) => p.millisecondOffset !== Math.round(p.millisecondOffset))) {
    score.applyFlatSyncPoints(points.map((p) => ({ ...p, millisecondOffset: Math.round(p.millisecondOffset) })));
  }
  audioTrackChanged({ name: audioTrackBytes() ? 'Audio track' : null, enabled: false });
  applyPlayerMode(false);
}

/** Takes a recording from a file the user chooses: {name, bytes}, or null. */
export async function pickAudioFile(): Promise<{ name: string; bytes: Uint8Array } | null> {
  if (inHost) {
    const chosen = await (await import('../base/services/dialog')).open({
      multiple: false,
      filters: [{ name: 'Audio', extensions: [...audioExtensions] }],
    });
    if (typeof chosen !== 'string') return null;
    const file = await readScoreFile(chosen);
    return { name: baseName(chosen), bytes: file.data };
  }
  const file = await pickBrowserFile(audioExtensions);
  return file && { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
}

export async function loadAudioTrack(): Promise<void> {
  const file = await pickAudioFile();
  if (!file) return;
  holdAudio(file.bytes);
  if (editorDoc.score.exportFlatSyncPoints().length === 0) {
    editorDoc.score.applyFlatSyncPoints([{ barIndex: 0, barOccurence: 0, barPosition: 0, millisecondOffset: 0 }]);
  }
  audioTrackChanged({ name: file.name, enabled: true });
  editorDoc.markDirty();
  applyPlayerMode();
  appState().say(`Audio track: ${file.name}. Set where bar 1 starts in Sound > Audio Track.`);
}

export function removeAudioTrack(): void {
  holdAudio(null);
  setSyncPoints([]);
  audioTrackChanged({ name: null, enabled: false });
  applyPlayerMode();
}

export function enableAudioTrack(on: boolean): void {
  if (!audioTrackBytes()) return;
  audioTrackStore.setState({ enabled: on });
  applyPlayerMode();
}

// ---- sync points --------------------------------------------------------------

export type SyncPoint = model.FlatSyncPoint;

export function syncPoints(): SyncPoint[] {
  return editorDoc.score.exportFlatSyncPoints();
}

export function setSyncPoints(list: SyncPoint[]): void {
  const score = editorDoc.score;
  score.applyFlatSyncPoints(list);
  editorDoc.markDirty();
  const e = scoreEngine();
  if (e && e.score === score) e.updateSyncPoints();
}

const isBarStart = (p: SyncPoint) => p.barOccurence === 0 && p.barPosition === 0;

/** The synced bar starts, by bar. */
export function barStarts(points: SyncPoint[] = syncPoints()): SyncPoint[] {
  return points.filter(isBarStart).sort((a, b) => a.barIndex - b.barIndex);
}

/**
 * Equal or falling times would run the tab backwards: a bar's start must lie
 * strictly between those of its synced neighbours. Answers the refusal, or null.
 */
export function barStartRefusal(bar: number, ms: number, points: SyncPoint[] = syncPoints()): string | null {
  const others = barStarts(points).filter((p) => p.barIndex !== bar);
  const before = others.filter((p) => p.barIndex < bar).pop();
  const after = others.find((p) => p.barIndex > bar);
  if (before && ms <= before.millisecondOffset) {
    return `Bar ${bar + 1} must start after bar ${before.barIndex + 1} (${formatMs(before.millisecondOffset)}).`;
  }
  if (after && ms >= after.millisecondOffset) {
    return `Bar ${bar + 1} must start before bar ${after.barIndex + 1} (${formatMs(after.millisecondOffset)}).`;
  }
  return null;
}

/** Sets where a bar starts; false (with the reason in the status line) when the time is out of order. */
export function setBarStart(bar: number, ms: number): boolean {
  const time = Math.max(0, Math.round(ms));
  const points = syncPoints();
  const refusal = barStartRefusal(bar, time, points);
  if (refusal) {
    appState().say(refusal);
    return false;
  }
  const kept = points.filter((p) => !(p.barIndex === bar && isBarStart(p)));
  setSyncPoints([...kept, { barIndex: bar, barOccurence: 0, barPosition: 0, millisecondOffset: time }]);
  return true;
}

export function removeBarStart(bar: number): void {
  setSyncPoints(syncPoints().filter((p) => p.barIndex !== bar));
}

// ---- time texts -----------------------------------------------------------------

export function formatMs(ms: number): string {
  const total = Math.max(0, ms);
  const minutes = Math.floor(total / 60000);
  const seconds = (total - minutes * 60000) / 1000;
  return `${minutes}:${seconds.toFixed(3).padStart(6, '0')}`;
}

/** Milliseconds of "m:ss.mmm" (or seconds, or h:m:s), or null when the text is not a time. */
export function parseMs(text: string): number | null {
  const parts = text.trim().replace(',', '.').split(':');
  if (parts.length > 3) return null;
  let sum = 0;
  for (const part of parts) {
    if (!/^(\d+\.?\d*|\.\d+)$/.test(part)) return null;
    sum = sum * 60 + Number(part);
  }
  return Number.isFinite(sum) ? Math.round(sum * 1000) : null;
}

// ---- player mode ------------------------------------------------------------------

function recordingElement(): HTMLAudioElement | null {
  if (typeof document === 'undefined') return null;
  for (const el of Array.from(document.body.children)) if (el instanceof HTMLAudioElement) return el;
  return null;
}

/** Puts the player at a tick on the next turn of the event loop, and plays when asked. */
export function resumeAt(engine: AlphaTabApi | null, tick: number, play: boolean): void {
  setTimeout(() => {
    const e = engine ?? scoreEngine();
    if (!e) return;
    const go = () => {
      e.tickPosition = tick;
      if (play) e.play();
    };
    const media = recordingElement();
    if (audioTrackPlaying() && media && media.readyState < 1) media.addEventListener('loadedmetadata', go, { once: true });
    else go();
  }, 0);
}

export const readyTimeoutMs = 10000;

export function applyPlayerMode(reload = true): void {
  const on = audioTrackPlaying();
  const e = scoreEngine();
  if (!e) {
    applyOutputRouting();
    if (on) watchAudioErrors();
    return;
  }
  const playing = isPlaying(e);
  const wanted = on ? PlayerMode.EnabledBackingTrack : PlayerMode.EnabledSynthesizer;
  const modeChanges = e.settings.player.playerMode !== wanted;
  // a seek while the player waits to resume moves where it resumes; with nothing
  // to resume nothing is held, so a reload's held place is left as it is
  const place = playing || modeChanges ? holdPlace(e.tickPosition, playing) : () => e.tickPosition;
  if (playing) {
    e.pause();
    if (typeof document !== 'undefined')
      for (const el of Array.from(document.body.children)) if (el instanceof HTMLAudioElement) el.pause();
    externalPanic();
  }
  let armed = false;
  let off: (() => void) | null = null;
  const resume = () => {
    if (!armed) return;
    off?.();
    off = null;
    resumeAt(e, place(), playing);
  };
  if (playing || modeChanges) {
    off = e.playerReady.on(resume);
    const stop = off;
    // a player that never gets ready resumes nothing: the hold goes with the wait
    setTimeout(() => {
      if (off !== stop) return;
      stop();
      off = null;
      place();
    }, readyTimeoutMs);
  }
  if (modeChanges) {
    e.settings.player.playerMode = wanted;
    e.updateSettings();
  }
  applyOutputRouting();
  armed = true;
  if (reload && e.score === editorDoc.score) {
    attachBackingTrack(editorDoc.score);
    e.loadMidiForScore();
  } else if (playing && !modeChanges) {
    resume();
  }
  if (on) watchAudioErrors();
}

export function watchAudioErrors(): void {
  if (typeof document === 'undefined') return;
  for (const el of Array.from(document.body.children)) {
    if (!(el instanceof HTMLAudioElement) || el.dataset.watched === '1') continue;
    el.dataset.watched = '1';
    el.addEventListener('error', () => {
      if (audioTrackPlaying()) {
        appState().say(`This recording cannot be played (${audioTrackStore.getState().name}). Try MP3 or WAV.`);
      }
    });
  }
}

// ---- audio types --------------------------------------------------------------------

export function sniffAudioType(bytes: Uint8Array): string {
  if (bytes.length < 12) return '';
  const at = (offset: number, text: string) => [...text].every((c, i) => bytes[offset + i] === c.charCodeAt(0));
  if (at(0, 'ID3')) return 'audio/mpeg';
  if (at(0, 'RIFF') && at(8, 'WAVE')) return 'audio/wav';
  if (at(0, 'OggS')) return 'audio/ogg';
  if (at(0, 'fLaC')) return 'audio/flac';
  if (at(4, 'ftyp')) return 'audio/mp4';
  if (bytes[0] === 0x1a && bytes[1] === 0x45 && bytes[2] === 0xdf && bytes[3] === 0xa3) return 'audio/webm';
  if (bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0) return (bytes[1] & 0x06) !== 0 ? 'audio/mpeg' : 'audio/aac';
  return '';
}

/** A blob of one byte array without a type gets the sniffed audio type. */
export function sniffingBlob(Base: typeof Blob): typeof Blob {
  return class SniffingBlob extends Base {
    constructor(parts?: BlobPart[], options?: BlobPropertyBag) {
      let opts = options;
      if (parts && parts.length === 1 && !options?.type) {
        const part = parts[0];
        const bytes =
          part instanceof Uint8Array ? part : part instanceof ArrayBuffer ? new Uint8Array(part) : null;
        const type = bytes ? sniffAudioType(bytes) : '';
        if (type) opts = { ...options, type };
      }
      super(parts, opts);
    }
  };
}

if (typeof window !== 'undefined' && typeof window.Blob === 'function') {
  window.Blob = sniffingBlob(window.Blob);
}
