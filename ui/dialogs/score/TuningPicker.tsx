// The tuning chooser of the track dialogs: a named tuning from the user's and
// the built-in lists, the number of strings, and each string's pitch.
import { model } from '@coderline/alphatab';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
// the engine's pitch names as the page sets them up
import '../../editor/engine';
import { Field } from '../../base/Modal';
import { noteName } from '../../scales/scales';
import { type TuningEntry, allTunings, deleteUserTuning, saveUserTuning } from '../../panel/tunings';

export const lowestPitch = 20;
export const highestPitch = 89;
export const stringCounts: readonly number[] = [4, 5, 6, 7, 8];
/** An added low string lies this far below the lowest one. */
export const addedStringStep = 5;

export function sameTuning(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((p, i) => p === b[i]);
}

/** The first entry with exactly these pitches (user tunings come first), or -1. */
export function pickedEntry(entries: readonly TuningEntry[], tuning: readonly number[]): number {
  return entries.findIndex((e) => sameTuning(e.tuning, tuning));
}

/** "Custom (E A D G B E)": the note names from the lowest string up. */
export function customLabel(tuning: readonly number[]): string {
  return `Custom (${[...tuning].reverse().map((p) => noteName(p)).join(' ')})`;
}

/**
 * More strings are added at the low end, each a fourth below the one before
 * but never below the lowest offered pitch; fewer drop the lowest strings.
 */
export function withStringCount(tuning: readonly number[], count: number): number[] {
  const next = tuning.slice(0, Math.max(0, count));
  while (next.length < count) {
    const low = next.length ? next[next.length - 1] : highestPitch;
    next.push(Math.max(lowestPitch, low - addedStringStep));
  }
  return next;
}

export interface TuningGroup {
  strings: number;
  entries: { entry: TuningEntry; index: number }[];
}

/** The user entries, then one group per string count among all entries, largest first, holding the built-in ones. */
export function tuningGroups(entries: readonly TuningEntry[]): { mine: { entry: TuningEntry; index: number }[]; groups: TuningGroup[] } {
  const indexed = entries.map((entry, index) => ({ entry, index }));
  const counts = [...new Set(entries.map((e) => e.tuning.length))].sort((a, b) => b - a);
  return {
    mine: indexed.filter((e) => e.entry.user),
    groups: counts.map((strings) => ({ strings, entries: indexed.filter((e) => !e.entry.user && e.entry.tuning.length === strings) })),
  };
}

/** The engine's tuning name with the octave (sharps, as the page sets it up): 40 is "E2", 61 "C#4". */
export function pitchLabel(pitch: number): string {
  return model.Tuning.getTextForTuning(pitch, true);
}

const offeredPitches = Array.from({ length: highestPitch - lowestPitch + 1 }, (_, i) => lowestPitch + i);

// A track from a file may hold a count or pitch beyond the choices: it is
// offered too, so the choice shows what the track has until the user picks.
const withValue = (list: readonly number[], value: number) => (list.includes(value) ? list : [...list, value].sort((a, b) => a - b));

export interface TuningPickerProps {
  tuning: readonly number[];
  setTuning: (tuning: number[]) => void;
}

export function TuningPicker({ tuning, setTuning }: TuningPickerProps) {
  const [entries, setEntries] = useState<TuningEntry[]>(() => allTunings());
  const [saveAs, setSaveAs] = useState<string | null>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const [asked, setAsked] = useState(0);
  useLayoutEffect(() => {
    if (saveAs !== null) nameField.current?.focus();
  }, [asked]);

  const picked = pickedEntry(entries, tuning);
  const entry = picked >= 0 ? entries[picked] : null;
  const { mine, groups } = tuningGroups(entries);
  const option = ({ entry: e, index }: { entry: TuningEntry; index: number }) => (
    <option key={index} value={String(index)}>{e.name}</option>
  );

  const save = () => {
    const name = (saveAs ?? '').trim();
    if (name) {
      saveUserTuning(name, tuning);
      setEntries(allTunings());
    }
    setSaveAs(null);
  };
  const remove = () => {
    if (!entry?.user) return;
    deleteUserTuning(entry.name);
    setEntries(allTunings());
  };
  const setPitch = (i: number, pitch: number) => {
    const next = [...tuning];
    next[i] = pitch;
    setTuning(next);
  };

  return (
    <>
      <Field label="Tuning" class="tuning-name">
        <select
          class="grow"
          // a long custom name is cut in the closed choice: the tooltip shows it whole
          data-tip={entry ? entry.name : customLabel(tuning)}
          value={picked >= 0 ? String(picked) : 'custom'}
          onChange={(e) => {
            const v = e.currentTarget.value;
            if (v !== 'custom') setTuning([...entries[Number(v)].tuning]);
          }}
        >
          <option value="custom">{customLabel(tuning)}</option>
          {mine.length > 0 && <optgroup label="My tunings">{mine.map(option)}</optgroup>}
          {groups.map((g) => (
            <optgroup key={g.strings} label={`${g.strings} strings`}>{g.entries.map(option)}</optgroup>
          ))}
        </select>
        <button
          type="button"
          class="small"
          aria-label="Save this tuning to my tunings"
          data-tip="Save this tuning to my tunings"
          onClick={() => {
            setSaveAs(entry?.user ? entry.name : '');
            setAsked((n) => n + 1);
          }}
        >
          +
        </button>
        <button
          type="button"
          class="small"
          aria-label="Delete this tuning from my tunings"
          data-tip="Delete this tuning from my tunings"
          disabled={!entry?.user}
          onClick={remove}
        >
          −
        </button>
      </Field>
      {saveAs !== null && (
        <Field label="Save as">
          <input
            ref={nameField}
            class="grow"
            placeholder="Name of the tuning"
            value={saveAs}
            onInput={(e) => setSaveAs(e.currentTarget.value)}
            onKeyDown={(e) => {
              // Enter saves the tuning, it does not confirm the dialog
              if (e.key === 'Enter') {
                e.preventDefault();
                save();
              }
            }}
          />
          <button type="button" class="small" onClick={save}>Save</button>
        </Field>
      )}
      <Field label="Strings">
        <select value={String(tuning.length)} onChange={(e) => setTuning(withStringCount(tuning, Number(e.currentTarget.value)))}>
          {withValue(stringCounts, tuning.length).map((n) => (
            <option key={n} value={String(n)}>{n}</option>
          ))}
        </select>
      </Field>
      <div class="tuning">
        {tuning.map((pitch, i) => (
          <label key={i} class="tuning-string" data-tip={`String ${i + 1}`}>
            <span>{i + 1}</span>
            <select value={String(pitch)} onChange={(e) => setPitch(i, Number(e.currentTarget.value))}>
              {withValue(offeredPitches, pitch).map((p) => (
                <option key={p} value={String(p)}>{pitchLabel(p)}</option>
              ))}
            </select>
          </label>
        ))}
      </div>
    </>
  );
}
