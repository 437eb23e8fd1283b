// What the toolbar shows, derived from the score, the cursor and the stores;
// no component state, so each can be checked on its own.
import { model } from '@coderline/alphatab';
import { cursorBeat, editBar } from '../../editor/cursor';
import type { Cursor } from '../../editor/cursor';
import type { Outputs } from '../../sound/outputChoice';
import type { RecentEntry } from '../../files/recent';

const { Duration, KeySignatureType } = model;

export const durationButtons: readonly { duration: model.Duration; text: string; name: string }[] = [
  { duration: Duration.Whole, text: '1', name: 'Whole' },
  { duration: Duration.Half, text: '2', name: 'Half' },
  { duration: Duration.Quarter, text: '4', name: 'Quarter' },
  { duration: Duration.Eighth, text: '8', name: 'Eighth' },
  { duration: Duration.Sixteenth, text: '16', name: 'Sixteenth' },
  { duration: Duration.ThirtySecond, text: '32', name: 'Thirty-second' },
  { duration: Duration.SixtyFourth, text: '64', name: 'Sixty-fourth' },
];

export const majorKeyNames = ['C♭', 'G♭', 'D♭', 'A♭', 'E♭', 'B♭', 'F', 'C', 'G', 'D', 'A', 'E', 'B', 'F♯', 'C♯'] as const;
export const minorKeyNames = ['A♭m', 'E♭m', 'B♭m', 'Fm', 'Cm', 'Gm', 'Dm', 'Am', 'Em', 'Bm', 'F♯m', 'C♯m', 'G♯m', 'D♯m', 'A♯m'] as const;

/** The tooltip of a command: one trailing ellipsis dropped. */
export function tipText(text: string): string {
  return text.endsWith('…') ? text.slice(0, -1) : text;
}

/** The cursor beat's own duration, or the entry duration on a placeholder or where there is no beat. */
export function shownDuration(score: model.Score, cursor: Cursor, entry: model.Duration): model.Duration {
  const beat = cursorBeat(score, cursor);
  return beat && !beat.isEmpty ? beat.duration : entry;
}

/** The cursor beat when there is one that is not a placeholder. */
export function writtenBeat(score: model.Score, cursor: Cursor): model.Beat | null {
  const beat = cursorBeat(score, cursor);
  return beat && !beat.isEmpty ? beat : null;
}

export function keyName(key: number, type: model.KeySignatureType): string {
  const names: readonly string[] = type === KeySignatureType.Minor ? minorKeyNames : majorKeyNames;
  return names[key + 7] ?? 'C';
}

/** The ending numbers set in a bit mask, "1" when none is. */
export function endingsText(mask: number): string {
  const set: number[] = [];
  for (let n = 1; n <= 8; n++) if (mask & (1 << (n - 1))) set.push(n);
  return set.length > 0 ? set.join(',') : '1';
}

/** The tempo written at a bar itself, else the score's base tempo. */
/** The tempo in force at the bar: its own change, else the last one before it, else the score's. */
export function tempoAt(score: model.Score, bar: number): number {
  for (let b = Math.min(bar, score.masterBars.length - 1); b >= 0; b--) {
    const changes = score.masterBars[b].tempoAutomations;
    if (changes?.length) return changes[changes.length - 1].value;
  }
  return score.tempo;
}

export function markerTip(section: model.Section | null): string {
  if (!section) return 'Marker';
  return `Marker: ${section.text !== '' ? section.text : section.marker}`;
}

export function zoomText(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

export interface BarState {
  time: string;
  key: string;
  repeatOpen: boolean;
  repeatCount: number;
  endings: string;
  endingsOn: boolean;
  doubleBar: boolean;
  markerTip: string;
  markerOn: boolean;
}

/** The cursor bar's group, or null when the master bar or the track's bar is missing. */
export function barState(score: model.Score, cursor: Cursor): BarState | null {
  const master = score.masterBars[cursor.bar];
  const bar = score.tracks[cursor.track]?.staves[0] ? editBar(score, cursor.track, cursor.bar) : undefined;
  if (!master || !bar) return null;
  return {
    time: `${master.timeSignatureNumerator}/${master.timeSignatureDenominator}`,
    key: keyName(bar.keySignature, bar.keySignatureType),
    repeatOpen: master.isRepeatStart,
    repeatCount: master.repeatCount,
    endings: endingsText(master.alternateEndings),
    endingsOn: (master.alternateEndings & 0xff) !== 0,
    doubleBar: master.isDoubleBar,
    markerTip: markerTip(master.section),
    markerOn: master.section !== null,
  };
}

// ---- the recent drop-down -------------------------------------------------

export const recentShown = 15;

/** The folder of an entry: the path less as many characters as the name has, then one trailing separator. */
export function recentFolder(entry: RecentEntry): string {
  return entry.path.slice(0, Math.max(0, entry.path.length - entry.name.length)).replace(/[\\/]$/, '');
}

export type Side = 'top' | 'bottom' | 'left';

export interface DropPosition {
  left: number;
  top?: number;
  bottom?: number;
}

/** Where the drop-down opens for the split's rectangle and the toolbar's place. */
export function dropPosition(rect: { left: number; right: number; top: number; bottom: number }, side: string | undefined, windowHeight: number): DropPosition {
  if (side === 'left') return { left: rect.right + 6, top: rect.top };
  if (side === 'bottom') return { left: rect.left, bottom: windowHeight - rect.top + 4 };
  return { left: rect.left, top: rect.bottom + 4 };
}

// ---- selects ----------------------------------------------------------------

export function outputOptions(outputs: Outputs): { value: string; text: string }[] {
  return [
    ...(outputs.system ? [{ value: 'system', text: 'System MIDI synth' }] : []),
    { value: 'builtin', text: 'Built-in synth (SoundFont)' },
    ...outputs.ports.filter((p) => !p.includes('GS Wavetable')).map((p) => ({ value: p, text: `MIDI: ${p}` })),
  ];
}

const countIns = [0, 1, 2, 3, 4, 6, 8, 12, 16];

export function countInOptions(current: number): { value: number; text: string }[] {
  const values = countIns.includes(current) ? countIns : [...countIns, current];
  return values.map((n) => ({ value: n, text: n === 0 ? 'No count-in' : n === 1 ? '1 click' : `${n} clicks` }));
}

export const speeds = [0.25, 0.5, 0.75, 0.9, 1, 1.25, 1.5, 2] as const;

export const playModes = [
  { value: 'cursor', text: 'From cursor' },
  { value: 'start', text: 'From start' },
  { value: 'bar', text: 'Current bar' },
] as const;

export function playRecordingTip(name: string | null, enabled: boolean): string {
  if (name === null) return 'Play along with a recording';
  return enabled ? `Playing the recording: ${name}` : 'Play the recording';
}
