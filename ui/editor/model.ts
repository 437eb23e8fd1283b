// Relinking: the pass that makes the model consistent again after every edit,
// and the one-track restore that ends with it. Above the engine layer and the
// percussion map, which the relink applies.
import { model } from '@coderline/alphatab';
import { engineSettings, linkFields, scoreFromSnapshot } from './engine';
import type { Score, ScoreSnapshot, Staff, Track } from './engine';
import { normalizePercussion } from './percussion';

export * from './engine';

export function restoreTrack(score: Score, t: number, snapshot: ScoreSnapshot): void {
  putTrack(score, t, scoreFromSnapshot(snapshot).tracks[0]);
}

/** Puts a track parsed from a one-track snapshot in place of track t. */
export function putTrack(score: Score, t: number, track: Track): void {
  score.tracks[t] = track;
  track.index = t;
  track.score = score;
  relinkScore(score, t);
}

// ---- relink -----------------------------------------------------------------

/** Every bar of a staff keeps the same voice count and no voice is left empty. */
function padVoices(staff: Staff): void {
  let count = 1;
  for (const bar of staff.bars) count = Math.max(count, bar.voices.length);
  for (const bar of staff.bars) {
    while (bar.voices.length < count) {
      const voice = new model.Voice();
      bar.addVoice(voice);
    }
    for (const voice of bar.voices) {
      if (voice.beats.length === 0) {
        const beat = new model.Beat();
        beat.isEmpty = true;
        beat.duration = model.Duration.Quarter;
        voice.addBeat(beat);
      }
    }
  }
}

/** Sets the index and owner links of a staff's bars, voices and beats. */
export function reownStaff(staff: Staff): void {
  staff.bars.forEach((bar, n) => {
    bar.index = n;
    bar.staff = staff;
    bar.previousBar = staff.bars[n - 1] ?? null;
    bar.nextBar = staff.bars[n + 1] ?? null;
    bar.voices.forEach((voice, v) => {
      voice.index = v;
      voice.bar = bar;
      voice.beats.forEach((beat, k) => {
        beat.index = k;
        beat.voice = voice;
      });
    });
  });
}

function clearLinks(track: Track): void {
  track.staves.forEach((staff, i) => {
    staff.index = i;
    staff.track = track;
    padVoices(staff);
    reownStaff(staff);
    staff.bars.forEach((bar) => {
      bar.voices.forEach((voice) => {
        voice.beats.forEach((beat) => {
          beat.previousBeat = null;
          beat.nextBeat = null;
          beat.effectSlurOrigin = null;
          beat.effectSlurDestination = null;
          beat.isEffectSlurOrigin = false;
          // derived from the notes on finishing, and never taken back there
          beat.isLetRing = false;
          beat.noteStringLookup.clear();
          beat.notes.forEach((note, j) => {
            note.index = j;
            note.beat = beat;
            const links = note as unknown as Record<string, unknown>;
            for (const field of linkFields) links[field] = null;
            note.isEffectSlurOrigin = false;
            note.hasEffectSlur = false;
            if (note.isStringed) beat.noteStringLookup.set(note.string, note);
          });
        });
      });
    });
  });
}

/**
 * Finishing lets rests after a let-ring note ring on until a note that does
 * not ring, so the line ran to the end of the track over empty bars. A rest
 * rings only between let-ring notes, and never in a bar of rests alone.
 */
export function endLetRing(track: Track): void {
  for (const staff of track.staves) {
    const voices = Math.max(0, ...staff.bars.map((b) => b.voices.length));
    for (let v = 0; v < voices; v++) {
      let ringsOn = false;
      for (let b = staff.bars.length - 1; b >= 0; b--) {
        const beats = staff.bars[b].voices[v]?.beats ?? [];
        const restsOnly = beats.every((beat) => beat.isRest);
        for (let i = beats.length - 1; i >= 0; i--) {
          const beat = beats[i];
          if (!beat.isRest) ringsOn = beat.isLetRing;
          else {
            if (restsOnly) ringsOn = false;
            beat.isLetRing = beat.isLetRing && ringsOn;
          }
        }
      }
    }
  }
}

/** The first beat's Instrument automation is what playback and saving use as the program. */
function syncProgram(track: Track): void {
  const beat = track.staves[0]?.bars[0]?.voices[0]?.beats[0];
  const automation = beat?.getAutomation(model.AutomationType.Instrument);
  if (automation) automation.value = track.playbackInfo.program;
}

export function relinkScore(score: Score, t?: number): void {
  const inScope = (r: number) => t === undefined || r === t;
  score.tracks.forEach((track, r) => {
    track.index = r;
    track.score = score;
    if (inScope(r)) clearLinks(track);
  });

  score.masterBars.forEach((mb, n) => {
    mb.index = n;
    mb.score = score;
    const prev = n > 0 ? score.masterBars[n - 1] : null;
    mb.previousMasterBar = prev;
    mb.nextMasterBar = n + 1 < score.masterBars.length ? score.masterBars[n + 1] : null;
    mb.start = prev ? prev.start + (prev.isAnacrusis ? 0 : prev.calculateDuration()) : 0;
  });

  score.rebuildRepeatGroups();

  score.tracks.forEach((track, r) => {
    if (inScope(r)) normalizePercussion(track);
  });

  if (t === undefined) {
    score.finish(engineSettings);
  } else {
    const bag = new Map<string, unknown>();
    score.tracks[t].finish(engineSettings, bag);
    for (const mb of score.masterBars) mb.finish(bag);
  }
  score.tracks.forEach((track, r) => {
    if (inScope(r)) endLetRing(track);
  });

  score.tracks.forEach((track, r) => {
    if (inScope(r)) syncProgram(track);
  });
}
