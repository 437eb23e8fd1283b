// The user's templates: named sets of instruments with a time signature and
// tempo, kept in local storage, from which the start screen makes new scores.
import { editorDoc } from '../editor/editorDoc';
import { cloneScore, type Score } from '../editor/model';
import { makeTuning, newScore, newTrack } from '../editor/scoreParts';
import { readStoredJson, safeStorage } from '../base/stored';

export const TEMPLATES_KEY = 'quorvalin.templates';

export interface TemplateTrack {
  name: string;
  percussion: boolean;
  /** MIDI pitches of the open strings, top string first. */
  tuning: number[];
  capo: number;
  program: number;
  volume: number;
  balance: number;
}

export interface Template {
  name: string;
  num: number;
  den: number;
  tempo: number;
  tracks: TemplateTrack[];
}

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

// A stored entry that is not a whole template would break the start screen.
function validTrack(t: unknown): t is TemplateTrack {
  if (!t || typeof t !== 'object') return false;
  const r = t as Record<string, unknown>;
  return (
    typeof r.name === 'string' &&
    typeof r.percussion === 'boolean' &&
    Array.isArray(r.tuning) &&
    r.tuning.every(isNumber) &&
    isNumber(r.capo) &&
    isNumber(r.program) &&
    isNumber(r.volume) &&
    isNumber(r.balance)
  );
}

function validTemplate(t: unknown): t is Template {
  if (!t || typeof t !== 'object') return false;
  const r = t as Record<string, unknown>;
  return (
    typeof r.name === 'string' &&
    isNumber(r.num) &&
    isNumber(r.den) &&
    isNumber(r.tempo) &&
    Array.isArray(r.tracks) &&
    r.tracks.every(validTrack)
  );
}

export function loadTemplates(storage: Storage | null = safeStorage()): Template[] {
  const list = readStoredJson(TEMPLATES_KEY, storage);
  return Array.isArray(list) ? list.filter(validTemplate) : [];
}

export function storeTemplates(list: Template[], storage: Storage | null = safeStorage()): void {
  try {
    storage?.setItem(TEMPLATES_KEY, JSON.stringify(list));
  } catch {
    // a refused store keeps the old list
  }
}

export function templateFromScore(name: string, score: Score = editorDoc.score): Template {
  const first = score.masterBars[0];
  const tempo = Math.round(first.tempoAutomations[0]?.value ?? score.tempo);
  const tracks = score.tracks.map((track): TemplateTrack => {
    const staff = track.staves[0];
    return {
      name: track.name,
      percussion: staff.isPercussion,
      tuning: [...(staff.stringTuning?.tunings ?? [])],
      capo: staff.capo,
      program: track.playbackInfo.program,
      volume: track.playbackInfo.volume,
      balance: track.playbackInfo.balance,
    };
  });
  const template: Template = {
    name,
    num: first.timeSignatureNumerator,
    den: first.timeSignatureDenominator,
    tempo,
    tracks,
  };
  storeTemplates([...loadTemplates().filter((t) => t.name !== name), template]);
  return template;
}

export function deleteTemplate(name: string): void {
  storeTemplates(loadTemplates().filter((t) => t.name !== name));
}

export function scoreFromTemplate(template: Template, tempo: number): Score {
  const score = newScore();
  for (const mb of score.masterBars) {
    mb.timeSignatureNumerator = template.num;
    mb.timeSignatureDenominator = template.den;
  }
  const auto = score.masterBars[0].tempoAutomations[0];
  if (auto) auto.value = tempo;
  score.tracks.length = 0;
  for (const t of template.tracks) {
    const track = newTrack(score, {
      name: t.name,
      percussion: t.percussion,
      tuning: t.tuning.length ? t.tuning : undefined,
      program: t.program,
    });
    const staff = track.staves[0];
    if (!t.percussion && t.tuning.length) staff.stringTuning = makeTuning(t.tuning);
    staff.capo = t.capo;
    track.playbackInfo.volume = t.volume;
    track.playbackInfo.balance = t.balance;
    score.addTrack(track);
  }
  return cloneScore(score);
}
