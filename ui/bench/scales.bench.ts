// The scale finder's cost: a chromatic passage, a three-note passage and the
// corpus full song over all its tracks; medians printed.
// Usage (bundled by bench/panel.sh): node scales.bench.mjs <score file>
import { readFileSync } from 'node:fs';
import { linkedTex } from '../testing/opsTestKit';
import { loadScoreBytes } from '../editor/scoreParts';
import { findScales } from '../scales/scales';

function median(run: () => void, times = 301): number {
  const t: number[] = [];
  for (let i = 0; i < 20; i++) run();
  for (let i = 0; i < times; i++) {
    const a = performance.now();
    run();
    t.push(performance.now() - a);
  }
  return t.sort((x, y) => x - y)[times >> 1];
}

const chromatic = linkedTex(':16 0.6 1.6 2.6 3.6 4.6 5.6 6.6 7.6 8.6 9.6 10.6 11.6 12.6 13.6 14.6 15.6');
const triad = linkedTex(':4 1.2 0.1 3.1 0.1');
const song = loadScoreBytes(new Uint8Array(readFileSync(process.argv[2])));
const bars = song.masterBars.length;
console.log(`findScales, chromatic set (16 notes, 12 pitch classes): ${median(() => findScales(chromatic, 0, 0, null)).toFixed(3)} ms median (goal < 16.7 ms)`);
console.log(`findScales, 3-note set: ${median(() => findScales(triad, 0, 0, null)).toFixed(3)} ms median (goal < 16.7 ms)`);
console.log(`findScales, full song, ${bars} bars, all ${song.tracks.length} tracks: ${median(() => findScales(song, 0, bars - 1, null), 51).toFixed(3)} ms median`);
