// Time of a bar paste with many repetitions through the editor document, as the
// Paste Bars dialog runs it: the paste with its undo snapshot and relink, then
// undo and redo of it. On a short new score and on the corpus full song.
// Usage: node <bundled script> <score file>
import { readFileSync } from 'node:fs';
import { EditorDocument } from '../editor/editorDoc';
import { relinkScore } from '../editor/model';
import { loadScoreBytes, newScore } from '../editor/scoreParts';

const file = process.argv[2];
if (!file) {
  console.error('usage: paste.bench <score file>');
  process.exit(2);
}

function time(run: () => void): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

function measure(label: string, doc: EditorDocument, from: number, to: number, allTracks: boolean, times: number): void {
  doc.setCursor({ ...doc.cursor, bar: from });
  doc.copy(from, to, allTracks);
  const before = doc.score.masterBars.length;
  let refused: string | null = null;
  const paste = time(() => {
    refused = doc.paste('insert', times);
  });
  if (refused) {
    console.error(`${label}: ${refused}`);
    process.exit(1);
  }
  const bars = doc.score.masterBars.length;
  const undo = time(() => doc.undo());
  const redo = time(() => doc.redo());
  doc.undo();
  console.log(
    `  ${label}: ${to - from + 1} bar(s) x ${times} -> ${bars - before} bars inserted in ${paste.toFixed(0)} ms; ` +
      `undo ${undo.toFixed(0)} ms, redo ${redo.toFixed(0)} ms`,
  );
}

console.log(`paste bench, in Node ${process.version}`);
measure('new score, one track', new EditorDocument(newScore()), 0, 0, true, 999);
const song = loadScoreBytes(new Uint8Array(readFileSync(file)));
relinkScore(song);
const name = file.split('/').pop();
const doc = new EditorDocument(song);
console.log(`  ${name}: ${song.tracks.length} tracks, ${song.masterBars.length} bars`);
measure(`${name}, all tracks`, doc, 4, 4, true, 999);
measure(`${name}, one track`, doc, 4, 4, false, 999);
