// A guitar take in the real window, timed: the rendered test melody is played
// along the player into a PulseAudio null sink while a take records from its
// monitor. Printed: the share of notes written exactly (pitch, grid position,
// length) and the median delay from a note's sound to its tab, at the
// detector's default levels and again after the detection check has set the
// levels from a separate rendering of the same instrument.
import { resolve, join } from 'node:path';
import { startXvfb, stopAll } from '../tests/e2e/lib.mjs';
import { calibrate, liveTake, openGuitarSession, runCheck } from '../tests/e2e/guitar.mjs';

const build = resolve(process.argv[2] ?? 'build');
const { display } = await startXvfb();
const s = await openGuitarSession(join(build, 'quorvalin'), display);
let failed = false;
const line = (label, t) => {
  if (!t.begun) {
    console.log(`${label}: the take did not start`);
    return;
  }
  const d = t.score.medianDelay;
  console.log(`${label}: ${t.score.exact} of ${t.score.of} notes written exactly (${Math.round((100 * t.score.exact) / t.score.of)} %), `
    + `sound to tab median ${d === null ? 'n/a' : Math.round(d) + ' ms'} over ${t.score.delays.length} notes; `
    + `player at ${t.tab.pace?.toFixed(3) ?? '-'} of the clock's pace, ${t.when.filter((w) => !w).length} notes placed too late`);
};
try {
  if (!s.ready) throw new Error('the page or the guitar sink did not come up');
  console.log(`== guitar take through the window (stream delay ${s.streamDelays.map(Math.round).join('/')} ms, measured and taken off)`);
  const cal = await calibrate(s);
  console.log(`calibration: ${cal.message}`);
  line('default detection levels', await liveTake(s));
  await s.q(`q.editorDoc.undo(); q.appState().openDialog('guitarInput'); return 1`);
  const c = await runCheck(s);
  await s.q(`q.appState().openDialog(null); return 1`);
  console.log(`detection check: ${c.step === 'done' ? JSON.stringify(c.result) : `stopped in step ${c.step}`}${c.notes?.length ? ' ' + c.notes.join(' ') : ''}`);
  line('levels from the detection check', await liveTake(s));
  console.log(`stream stalls of the test's own process (each makes later notes late): ${s.stream.stalls}`);
} catch (e) {
  console.error('guitar take bench:', e);
  failed = true;
} finally {
  await s.close();
  stopAll();
}
process.exit(failed ? 1 : 0);
