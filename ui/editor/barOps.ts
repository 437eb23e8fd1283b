// Edits of whole bars and of the master bars shared by every track. None is
// track-scoped: each changes the bar structure or what all tracks share.
import { model } from '@coderline/alphatab';
import type { MasterBar, Score } from './model';
import type { EditOp } from './ops';
import { insertBars, placeholderBeat, removeBars } from './scoreParts';

const { AutomationType, KeySignatureType } = model;

// ---- tempo ------------------------------------------------------------------

function tempoAt(value: number, ratioPosition = 0): model.Automation {
  const automation = model.Automation.buildTempoAutomation(false, ratioPosition, value, 2, true);
  automation.type = AutomationType.Tempo;
  return automation;
}

function startTempo(mb: MasterBar | undefined): model.Automation | undefined {
  return mb?.tempoAutomations.find((a) => a.ratioPosition === 0);
}

/** The tempo sounding at the end of a master bar: its last automation, else the one before it. */
function tempoAfter(score: Score, bar: number): number | undefined {
  for (let n = Math.min(bar, score.masterBars.length - 1); n >= 0; n--) {
    const list = score.masterBars[n].tempoAutomations;
    if (list.length > 0) return [...list].sort((a, b) => a.ratioPosition - b.ratioPosition)[list.length - 1].value;
  }
  return undefined;
}

/**
 * A score's tempo is that of the first bar's start: when the first bar changes,
 * the new first bar gets the tempo the old score had at that point.
 */
function keepStartTempo(score: Score, value: number | undefined): void {
  const first = score.masterBars[0];
  if (value === undefined || startTempo(first)) return;
  first.tempoAutomations.unshift(tempoAt(value));
}

// ---- bars -------------------------------------------------------------------

export const addBarAtEnd: EditOp = (score, c) => {
  insertBars(score, score.masterBars.length, 1);
  return { ...c, bar: score.masterBars.length - 1, beat: 0 };
};

export const insertBar: EditOp = (score, c) => {
  const tempo = c.bar === 0 ? startTempo(score.masterBars[0])?.value : undefined;
  insertBars(score, c.bar, 1);
  keepStartTempo(score, tempo);
  return { ...c, beat: 0 };
};

export function deleteBarRange(from: number, to: number): EditOp {
  return (score, c) => {
    const tempo = from <= 0 ? tempoAfter(score, to) : undefined;
    removeBars(score, from, to);
    keepStartTempo(score, tempo);
    return { ...c, bar: Math.min(from, score.masterBars.length - 1), beat: 0 };
  };
}

/** The range may lie before the cursor bar, which stays: header, so all is redrawn. */
export function clearBarRange(from: number, to: number, allTracks: boolean): EditOp {
  const op: EditOp = (score, c, ctx) => {
    score.tracks.forEach((track, t) => {
      if (!allTracks && t !== c.track) return;
      const staff = track.staves[0];
      for (let b = Math.max(0, from); b <= Math.min(to, staff.bars.length - 1); b++) {
        for (const voice of staff.bars[b].voices) {
          voice.beats.length = 0;
          voice.addBeat(placeholderBeat(ctx.duration));
        }
      }
    });
    return { ...c, beat: 0 };
  };
  op.header = true;
  return op;
}

// ---- signatures ---------------------------------------------------------------

export function setTimeSignature(numerator: number, denominator: number): EditOp {
  return (score, c) => {
    const start = score.masterBars[c.bar];
    const oldNum = start.timeSignatureNumerator;
    const oldDen = start.timeSignatureDenominator;
    for (let n = c.bar; n < score.masterBars.length; n++) {
      const mb = score.masterBars[n];
      if (n > c.bar && (mb.timeSignatureNumerator !== oldNum || mb.timeSignatureDenominator !== oldDen)) break;
      mb.timeSignatureNumerator = numerator;
      mb.timeSignatureDenominator = denominator;
      mb.timeSignatureCommon = false;
    }
    return c;
  };
}

export function setKeySignature(key: number, minor: boolean): EditOp {
  return (score, c) => {
    const lead = score.tracks[0].staves[0].bars;
    const old = lead[c.bar].keySignature;
    for (let n = c.bar; n < score.masterBars.length; n++) {
      if (n > c.bar && lead[n].keySignature !== old) break;
      for (const track of score.tracks)
        for (const staff of track.staves) {
          const bar = staff.bars[n];
          bar.keySignature = key as model.KeySignature;
          bar.keySignatureType = minor ? KeySignatureType.Minor : KeySignatureType.Major;
        }
    }
    return c;
  };
}

// ---- repeats, endings, marks ------------------------------------------------------

function onMasterBar(change: (mb: MasterBar) => void): EditOp {
  return (score, c) => {
    change(score.masterBars[c.bar]);
    return c;
  };
}

export const toggleRepeatOpen: EditOp = onMasterBar((mb) => {
  mb.isRepeatStart = !mb.isRepeatStart;
});

export const setRepeatClose = (count: number): EditOp =>
  onMasterBar((mb) => {
    mb.repeatCount = count;
  });

export const setAlternateEndings = (mask: number): EditOp =>
  onMasterBar((mb) => {
    mb.alternateEndings = mask;
  });

export const toggleDoubleBar: EditOp = onMasterBar((mb) => {
  mb.isDoubleBar = !mb.isDoubleBar;
});

export const setMarker = (text: string): EditOp =>
  onMasterBar((mb) => {
    if (text === '') {
      mb.section = null;
      return;
    }
    const section = new model.Section();
    section.text = text;
    section.marker = '';
    mb.section = section;
  });

/**
 * Changes the tempo at the bar's start, keeping the list in position order for
 * playback. Files may hold two at the start; the later one would win, so one is kept.
 */
export const setTempo = (bpm: number): EditOp =>
  onMasterBar((mb) => {
    const rest = mb.tempoAutomations.filter((a) => a.ratioPosition !== 0);
    const start = mb.tempoAutomations.find((a) => a.ratioPosition === 0) ?? tempoAt(bpm);
    start.value = bpm;
    mb.tempoAutomations = [start, ...rest.sort((a, b) => a.ratioPosition - b.ratioPosition)];
  });
