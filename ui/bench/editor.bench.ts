// Median cost of one edit on a real song: a track-scoped fret edit (operation
// and the relink of its track) and a whole-score edit (operation and the relink
// of every track), as the editor document runs them after each key press; undo
// and redo of each; and the memory that 100 undo steps of fret typing hold.
// Usage: node <bundled script> <score file>
import { readFileSync } from 'node:fs';
import { model } from '@coderline/alphatab';
import { clampCursor } from '../editor/cursor';
import { insertBar, setTempo } from '../editor/barOps';
import { EditorDocument } from '../editor/editorDoc';
import { cloneScore, relinkScore, scoreSnapshot } from '../editor/model';
import { setFret } from '../editor/noteOps';
import type { EditContext, EditOp } from '../editor/ops';
import { loadScoreBytes, stringCountOf } from '../editor/scoreParts';

const file = process.argv[2];
if (!file) {
  console.error('usage: editor.bench <score file>');
  process.exit(2);
}

const score = loadScoreBytes(new Uint8Array(readFileSync(file)));
relinkScore(score);
const track = score.tracks.findIndex((t) => !t.staves[0].isPercussion && stringCountOf(t.staves[0]) > 0);
if (track < 0) {
  console.error(`${file}: no stringed track to edit`);
  process.exit(1);
}
const bar = Math.floor(score.masterBars.length / 2);
const cursor = { track, bar, beat: 0, string: stringCountOf(score.tracks[track].staves[0]) };
const ctx: EditContext = { duration: model.Duration.Quarter };

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** Times op + relink of its scope, frets alternating so every run changes the score. */
function measure(wholeScore: boolean, warmup: number, runs: number): number {
  const times: number[] = [];
  for (let i = 0; i < warmup + runs; i++) {
    const fretOp = setFret(i % 2 ? 5 : 7);
    const op: EditOp = wholeScore ? (s, c, x) => fretOp(s, c, x) : fretOp;
    const start = performance.now();
    const next = op(score, cursor, ctx);
    relinkScore(score, op.scope === 'track' ? cursor.track : undefined);
    clampCursor(score, next);
    const took = performance.now() - start;
    if (i >= warmup) times.push(took);
  }
  return median(times);
}

const name = file.split('/').pop();
const shape = `${score.tracks.length} tracks, ${score.masterBars.length} bars`;
const track1 = measure(false, 20, 200);
const whole = measure(true, 10, 100);
console.log(`editor bench on ${name} (${shape}), in Node ${process.version}`);
console.log(`  track-scoped fret edit (operation + relink of one track): median ${track1.toFixed(2)} ms over 200 runs`);
console.log(`  whole-score edit (operation + relink of the score):       median ${whole.toFixed(2)} ms over 100 runs`);

// ---- undo and redo, through the editor document ------------------------------

const doc = new EditorDocument(cloneScore(score));
let clock = 0;
const docClock = new EditorDocument(cloneScore(score), { now: () => clock });

/** Median of undo and of redo of one kind of edit, the edit made again before each pair. */
function measureUndo(op: () => EditOp, runs: number): [number, number] {
  const undos: number[] = [];
  const redos: number[] = [];
  for (let i = 0; i < runs + 3; i++) {
    doc.setCursor(cursor);
    doc.run(op());
    let start = performance.now();
    doc.undo();
    const u = performance.now() - start;
    start = performance.now();
    doc.redo();
    const r = performance.now() - start;
    if (i >= 3) {
      undos.push(u);
      redos.push(r);
    }
  }
  return [median(undos), median(redos)];
}

const [trackUndo, trackRedo] = measureUndo(() => setFret(9), 50);
const [wholeUndo, wholeRedo] = measureUndo(() => setTempo(101), 20);
console.log(`  undo / redo of a track-scoped fret edit: median ${trackUndo.toFixed(2)} / ${trackRedo.toFixed(2)} ms`);
console.log(`  undo / redo of a whole-score edit:       median ${wholeUndo.toFixed(2)} / ${wholeRedo.toFixed(2)} ms`);

// ---- memory of the undo history ------------------------------------------------

const gc = (globalThis as { gc?: () => void }).gc;
function heapMb(): number {
  gc?.();
  gc?.();
  return process.memoryUsage().heapUsed / 1048576;
}

if (!gc) {
  console.log('  undo memory: run node with --expose-gc for this figure');
} else {
  docClock.setCursor(cursor);
  const before = heapMb();
  for (let i = 0; i < 100; i++) {
    // a second apart, so every digit is an undo step of its own
    clock += 1500;
    docClock.typeDigit(i % 10);
  }
  const typed = heapMb() - before;
  const steps = docClock.history.undoStack.length;
  const kept: unknown[] = [];
  const start = heapMb();
  kept.push(scoreSnapshot(score));
  const whole = heapMb() - start;
  console.log(
    `  undo memory: ${steps} steps of fret typing hold ${typed.toFixed(1)} MB ` +
      `(${((typed / steps) * 1024).toFixed(0)} KB a step; one whole-score snapshot: ${(whole * 1024).toFixed(0)} KB)`,
  );
  if (kept.length !== 1) process.exit(1);

  // whole-score steps: a tempo change and a bar insert in turn
  const wholeDoc = new EditorDocument(cloneScore(score), { now: () => clock });
  wholeDoc.setCursor(cursor);
  const wholeBefore = heapMb();
  for (let i = 0; i < 100; i++) {
    clock += 1500;
    wholeDoc.run(i % 2 ? insertBar : setTempo(90 + (i % 7)));
  }
  const wholeSteps = wholeDoc.history.undoStack.length;
  const wholeHeld = heapMb() - wholeBefore;
  console.log(`  undo memory: ${wholeSteps} whole-score steps (tempo, bar insert) hold ${wholeHeld.toFixed(1)} MB`);
}
