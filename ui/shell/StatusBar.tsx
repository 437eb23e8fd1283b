// The bottom line: file, title, cursor position, track, how full the cursor
// bar is, the recording indicator and the status line.
import { editBar, editStaff, isDrumTrack } from '../editor/cursor';
import { type EditorDocument, editorDoc } from '../editor/editorDoc';
import { type BarFill, barFill, stringCountOf, voiceTicks } from '../editor/scoreParts';
import { useEffect } from 'preact/hooks';
import { inputStore } from '../guitar/stores';
import { usePlayhead, useApp } from '../base/store';
import { useEditorDoc } from '../base/useEditorDoc';
import { useStoreSelector } from '../base/useStore';

export const fillTitles: Readonly<Record<BarFill, string>> = {
  empty: 'Empty bar',
  short: 'Bar too short',
  full: 'Bar complete',
  over: 'Bar too long',
};

/** Ticks as quarter notes, at most two decimals, no trailing zeros. */
export function quarters(ticks: number): string {
  return String(Math.round((ticks / 960) * 100) / 100);
}

/** The title segment's text, or null when the file name already says it. */
export function titleText(title: string, artist: string, fileName: string): string | null {
  const text = [title, artist].filter((t) => t !== '').join(' - ');
  if (text === '') return null;
  return text === fileName.replace(/\.[^.]*$/, '') ? null : text;
}

export function positionText(doc: EditorDocument): string {
  const { score, cursor } = doc;
  const head = `Bar ${cursor.bar + 1} / ${score.masterBars.length} · Beat ${cursor.beat + 1}`;
  if (isDrumTrack(score, cursor)) return `${head} · Line ${cursor.string}`;
  const strings = stringCountOf(editStaff(score, cursor.track));
  // a track without tablature (a piano staff) has no strings to name
  return strings > 0 ? `${head} · String ${strings - cursor.string + 1}` : head;
}

export function trackText(doc: EditorDocument): string {
  const n = doc.cursor.track + 1;
  const name = doc.score.tracks[doc.cursor.track]?.name ?? '';
  return name === '' || name === `Track ${n}` ? `Track ${n}` : `Track ${n} · ${name}`;
}

export interface FillInfo {
  fill: BarFill;
  used: number;
  capacity: number;
  percent: number;
}

export function fillInfo(doc: EditorDocument): FillInfo {
  const bar = editBar(doc.score, doc.cursor.track, doc.cursor.bar);
  const used = bar.voices[0] ? voiceTicks(bar.voices[0]) : 0;
  const capacity = bar.masterBar.calculateDuration();
  const percent = capacity > 0 ? Math.min(100, (used / capacity) * 100) : 0;
  return { fill: barFill(bar), used, capacity, percent };
}

/** The window's title: the file's name with the modified mark, then the program. */
export function windowTitle(fileName: string, dirty: boolean): string {
  return `${fileName || 'Untitled'}${dirty ? ' ●' : ''} — Quorvalin`;
}

export function StatusBar() {
  const doc = useEditorDoc(editorDoc, { movesAfterFrame: true });
  const fileName = useApp((s) => s.fileName);
  const filePath = useApp((s) => s.filePath);
  const message = useApp((s) => s.message);
  const recording = useStoreSelector(inputStore, (s) => s.recording);
  const playBar = usePlayhead((s) => s.bar);
  const title = titleText(doc.score.title ?? '', doc.score.artist ?? '', fileName);
  const fill = fillInfo(doc);
  const shownTitle = windowTitle(fileName, doc.dirty);
  useEffect(() => {
    document.title = shownTitle;
  }, [shownTitle]);
  return (
    <div class="statusbar">
      <span class="seg file" title={filePath ?? undefined}>
        {fileName}
        {doc.dirty && <span class="dirty" title="Unsaved changes" />}
      </span>
      {title !== null && <span class="seg title">{title}</span>}
      <span class="seg position">{positionText(doc)}</span>
      <span class="seg track">{trackText(doc)}</span>
      <span class={`seg fill ${fill.fill}`} title={`${fillTitles[fill.fill]} (quarters)`}>
        <span class="meter">
          <span class="meter-value" style={{ width: `${fill.percent}%` }} />
        </span>
        {quarters(fill.used)} / {quarters(fill.capacity)}
      </span>
      {recording && <span class="seg rec">● REC · Bar {(playBar ?? doc.cursor.bar) + 1}</span>}
      <span class="message">{message}</span>
    </div>
  );
}
