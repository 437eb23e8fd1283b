// The detection check: three timed steps that set the detector's levels from
// what this guitar and interface produce.
import { diagLog } from '../base/diag';
import type { InputEvent } from './events';
import { holdInput, onInputEvent, releaseInput, setCheckOverrides, setInputPrefs } from './link';
import { checkStore, inputStore, type CheckStep, type CheckValues } from './stores';

export interface CheckAttack {
  t: number;
  strength: number;
  clarity: number;
  level: number;
  midi: number | null;
}

const targets: Partial<Record<CheckStep, number>> = { notes: 8, muted: 4 };

let quietLevels: number[] = [];
let checkAttacks: CheckAttack[] = [];
let checkResult: CheckValues = {};
let checkWarnings: string[] = [];
let quietLevel = -80;
let notesTop = -20;
let checkNoteLevel = -20;
let countdown: ReturnType<typeof setInterval> | null = null;
let earlyEnd: ReturnType<typeof setTimeout> | null = null;
let unsubscribe: (() => void) | null = null;

export function percentile(values: readonly number[], q: number): number {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1))))];
}

const roundHalf = (x: number) => Math.round(x * 2) / 2;
const limit = (x: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, x));
const samePitchClass = (a: number | null, b: number | null) => a !== null && b !== null && (a - b) % 12 === 0;

export function splitAttacks(attacks: readonly CheckAttack[], top = percentile(attacks.map((a) => a.level), 0.9)) {
  const picks: CheckAttack[] = [];
  const ringing: CheckAttack[] = [];
  const quiet: CheckAttack[] = [];
  let last: CheckAttack | null = null;
  for (const a of [...attacks].sort((x, y) => x.t - y.t)) {
    if (!(a.level >= top - 30)) quiet.push(a);
    else if (last && a.t - last.t < 1500 && (samePitchClass(a.midi, last.midi) || a.strength < last.strength - 10 || a.strength < 1.5))
      ringing.push(a);
    else {
      picks.push(a);
      last = a;
    }
  }
  return { picks, ringing, quiet, top };
}

export interface NotesVerdict {
  values: CheckValues;
  warnings: string[];
  noteLevel: number | null;
  top: number;
}

export function judgeNotes(attacks: readonly CheckAttack[], q: number): NotesVerdict {
  const { picks, ringing, top: t } = splitAttacks(attacks);
  const warnings: string[] = [];
  const none = (w: string): NotesVerdict => ({ values: {}, warnings: [w], noteLevel: null, top: t });
  if (!(t >= -60))
    return none(`Your notes were hardly heard (the loudest at ${Number.isFinite(t) ? Math.round(t) : -120} dB): the detection settings were left as they were. Turn the guitar's volume knob and the interface's input gain up, then check again.`);
  if (picks.length < 3)
    return none(`Only ${picks.length} notes were heard: the detection settings were left as they were. Check the level meter and try again.`);
  const rang = q > t - 20;
  if (rang) warnings.push(`The strings rang during the quiet step (${Math.round(q)} dB): the gate was set from your notes. Next time mute them with the whole hand.`);
  else if (q > -40) warnings.push(`The input is noisy (${Math.round(q)} dB with muted strings): turn the gain down or move away from the computer and lights.`);
  if (t < -45) warnings.push(`Your notes are quiet (${Math.round(t)} dB): turn the input gain of the interface up until the meter reaches about two thirds.`);
  const ringStrengths = ringing.map((a) => a.strength);
  const s = ringing.length >= 3 ? percentile(ringStrengths, 0.9) : 2.5;
  const loud = picks.filter((p) => p.level >= t - 12);
  const c = (loud.length >= 3 ? loud : picks).map((p) => p.clarity);
  const unclear = c.filter((x) => x < 0.5).length;
  if (unclear > 0)
    warnings.push(`${unclear} of ${c.length} notes had no clear pitch. The neck pickup, fresh strings and a cleaner signal (no distortion before the interface) help.`);
  const pickStrengths = picks.map((p) => p.strength);
  if (percentile(pickStrengths, 0.1) <= s)
    warnings.push('Some notes were hardly louder than the ringing before them: pick a little harder, or mute the strings you do not play.');
  const pickDb = roundHalf(limit(s + 0.5, 2, 3));
  const r95 = ringing.length >= 3 ? percentile(ringStrengths, 0.95) : 2.5;
  const values: CheckValues = {
    pickDb,
    gateDb: Math.round(limit(rang ? t - 35 : Math.max(q + 8, t - 35), -80, -25)),
    retriggerDb: roundHalf(limit(Math.max(pickDb + 1, r95 + 1.5), 2, 10)),
    clarity: Math.round(limit(percentile(c, 0.1) - 0.1, 0.45, 0.9) * 100) / 100,
  };
  return { values, warnings, noteLevel: percentile(picks.map((p) => p.level), 0.5), top: t };
}

export function mutedHits(attacks: readonly CheckAttack[], top: number, gate: number): CheckAttack[] {
  if (!Number.isFinite(top)) return [];
  return attacks.filter((a) => a.level >= top - 40 && a.level >= gate && a.strength >= 3);
}

export function judgeMuted(hits: readonly CheckAttack[], noteLevel: number, clarity: number): { values: CheckValues; warnings: string[] } {
  if (hits.length < 2) return { values: {}, warnings: [] };
  const h = percentile(hits.map((a) => a.level), 0.1);
  const values: CheckValues = { deadDb: roundHalf(limit(noteLevel - h + 3, 3, 30)), dead: 'write' };
  const pitched = hits.filter((a) => a.clarity >= clarity).length;
  const warnings = pitched > hits.length / 2
    ? ['Your muted hits still have a pitch: they will be written as notes. Mute the strings a little harder, or leave muted hits out.']
    : [];
  return { values, warnings };
}

export const checkRunning = (): boolean => ['quiet', 'notes', 'muted'].includes(checkStore.getState().step);

function stopTimers(): void {
  if (countdown) clearInterval(countdown);
  if (earlyEnd) clearTimeout(earlyEnd);
  countdown = null;
  earlyEnd = null;
}

function startCountdown(seconds: number): void {
  if (countdown) clearInterval(countdown);
  checkStore.setState({ left: seconds });
  countdown = setInterval(() => {
    const left = checkStore.getState().left - 1;
    checkStore.setState({ left });
    if (left <= 0) advanceCheck();
  }, 1000);
}

const fmt = (x: number) => x.toFixed(1);

function attackOf(e: InputEvent): CheckAttack | null {
  if (e.kind !== 'note' && e.kind !== 'rejected') return null;
  return { t: e.t, strength: e.strength ?? 0, clarity: e.clarity ?? 0, level: e.level ?? 0, midi: e.midi ?? null };
}

function onCheckEvent(e: InputEvent): void {
  const step = checkStore.getState().step;
  if (e.kind === 'level' && step === 'quiet') quietLevels.push(e.db);
  const attack = attackOf(e);
  if (!attack) return;
  checkAttacks.push(attack);
  let count = checkStore.getState().count;
  if (step === 'notes') count = splitAttacks(checkAttacks).picks.length;
  else if (step === 'muted') count = mutedHits(checkAttacks, notesTop, checkResult.gateDb ?? -80).length;
  checkStore.setState({ count });
  const target = targets[step];
  if (target !== undefined && count >= target && !earlyEnd) {
    earlyEnd = setTimeout(() => {
      earlyEnd = null;
      if (checkStore.getState().step === step) advanceCheck();
    }, 1200);
  }
}

export async function startCheck(): Promise<void> {
  cancelCheck();
  if (!(await holdInput('check'))) return;
  quietLevels = [];
  checkAttacks = [];
  checkResult = {};
  checkWarnings = [];
  unsubscribe = onInputEvent(onCheckEvent);
  checkStore.setState({ step: 'quiet', count: 0, result: null, notes: [] });
  startCountdown(3);
}

export function advanceCheck(): void {
  if (earlyEnd) clearTimeout(earlyEnd);
  earlyEnd = null;
  const step = checkStore.getState().step;
  if (step === 'quiet') {
    const levels = quietLevels.filter((d) => d > -119);
    const figures = levels.length
      ? `p50=${fmt(percentile(levels, 0.5))} p95=${fmt(percentile(levels, 0.95))} max=${fmt(Math.max(...levels))}`
      : 'p50=- p95=- max=-';
    diagLog('check', `quiet levels n=${levels.length} ${figures}`);
    quietLevel = levels.length ? percentile(levels, 0.95) : -80;
    setCheckOverrides({
      gateDb: Math.round(limit(Math.min(quietLevel + 8, -50), -80, -25)),
      pickDb: 1,
      retriggerDb: 0,
      clarity: 0.3,
      dead: 'ignore',
    });
    checkAttacks = [];
    checkStore.setState({ step: 'notes', count: 0 });
    startCountdown(20);
  } else if (step === 'notes') {
    diagLog('check', `notes step attacks ${JSON.stringify(checkAttacks)}`);
    const v = judgeNotes(checkAttacks, quietLevel);
    notesTop = v.top;
    Object.assign(checkResult, v.values);
    checkWarnings.push(...v.warnings);
    if (v.noteLevel !== null) checkNoteLevel = v.noteLevel;
    checkAttacks = [];
    checkStore.setState({ step: 'muted', count: 0 });
    startCountdown(8);
  } else if (step === 'muted') {
    diagLog('check', `muted step attacks ${JSON.stringify(checkAttacks)}`);
    const hits = mutedHits(checkAttacks, notesTop, checkResult.gateDb ?? -80);
    const v = judgeMuted(hits, checkNoteLevel, checkResult.clarity ?? 0.7);
    Object.assign(checkResult, v.values);
    checkWarnings.push(...v.warnings);
    finishCheck();
  }
}

function leave(): void {
  stopTimers();
  unsubscribe?.();
  unsubscribe = null;
  setCheckOverrides(null);
  releaseInput('check');
}

function finishCheck(): void {
  leave();
  setInputPrefs({ ...checkResult });
  checkStore.setState({ step: 'done', left: 0, result: { ...checkResult }, notes: [...checkWarnings] });
}

export function cancelCheck(): void {
  if (checkStore.getState().step === 'idle') return;
  leave();
  checkStore.setState({ step: 'idle', left: 0, count: 0 });
}

export function dismissCheck(): void {
  checkStore.setState({ step: 'idle', result: null, notes: [] });
}

inputStore.subscribe((s) => {
  if (!s.listening && checkRunning()) cancelCheck();
});
