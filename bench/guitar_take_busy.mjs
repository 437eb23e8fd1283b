// Takes while other cores are kept busy: the melody is played along the
// player into the guitar sink, as in guitar_take.mjs, while BUSY processes
// (`yes > /dev/null`, default 4) spin; RUNS takes (default 10) in a row.
// Printed per take: notes written exactly, the player's pace against the
// clock, the silence the page's output played for want of samples, the
// stream's own delay (measured again before each take) and stalls, and the
// sound-to-tab delay; then how many takes kept every note, with the load.
// Then FILE_RUNS (default 3) takes from the host's replay of the melody's
// file, which needs no stream. TAKE_DUMP=file keeps each take's reports and
// heard notes for a look afterwards.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { resolve, join } from 'node:path';
import { sleep, startXvfb, stopAll } from '../tests/e2e/lib.mjs';
import { calibrate, fileTake, liveTake, openGuitarSession, runCheck } from '../tests/e2e/guitar.mjs';

const build = resolve(process.argv[2] ?? 'build');
const runs = Number(process.env.RUNS ?? 10);
const busy = Number(process.env.BUSY ?? 4);
const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
const { display } = await startXvfb();
const s = await openGuitarSession(join(build, 'quorvalin'), display);
const spinners = [];
let failed = false;
try {
  if (!s.ready) throw new Error('the page or the guitar sink did not come up');
  await s.q(`q.appState().openDialog('guitarInput'); return 1`);
  const c = await runCheck(s);
  await s.q(`q.appState().openDialog(null); return 1`);
  console.log(`detection check: ${c.step === 'done' ? 'levels set' : `stopped in step ${c.step}`}`);
  // takes are placed by the measured latency: a calibration the machine spoilt is run again
  let cal;
  for (let k = 0; k < 3 && !/^Latency set/.test(cal?.message ?? ''); k++) {
    cal = await calibrate(s);
    console.log(`calibration: ${cal.message}`);
  }
  for (let i = 0; i < busy; i++) {
    const p = spawn('sh', ['-c', 'exec yes > /dev/null'], { stdio: 'ignore' });
    spinners.push(p);
  }
  // what the page's audio did: the quanta its worklet played, and those it found its buffer short for
  await s.q(`const o = q.player.scoreEngine().player.instance.output; const st = window.__audio = { calls: 0, frames: 0, dry: 0, at: Date.now(), rate: o.context.sampleRate };
    const f = o.onSamplesPlayed.bind(o); let short = 0;
    // a quantum short of samples counts as played whole while the output keeps time: the take's clock tells the silence
    o.onSamplesPlayed = (n) => { st.calls++; st.frames += n; const c = I.runningTake()?.clock; const s = c ? c.short : 0;
      if (n < 128 || s > short) st.dry++; short = s; f(n); }; return 1`);
  await sleep(1000);
  console.log(`== ${runs} takes with ${busy} busy cores (load before: ${load()})`);
  let whole = 0;
  const exacts = [];
  const dumps = [];
  for (let r = 1; r <= runs; r++) {
    // the stream's own delay, measured again: a server that ran dry in the last take plays everything later
    const drift = await s.stream.measure();
    const stalls = s.stream.stalls, late = s.stream.late;
    await s.q('Object.assign(window.__audio, { calls: 0, frames: 0, dry: 0, at: Date.now() }); return 1');
    const t = await liveTake(s);
    const a = await s.q('const a = window.__audio; return { ...a, ms: Date.now() - a.at }');
    // the audio thread's pace (quanta asked for against the clock) and the share it found no samples for
    const audio = `audio thread at ${((a.calls * 128 * 1000) / a.rate / a.ms).toFixed(3)} of the clock, ${a.dry} of ${a.calls} quanta short of samples`;
    if (!t.begun) {
      console.log(`take ${r}: did not start`);
      exacts.push(0);
      continue;
    }
    if (process.env.TAKE_DUMP) {
      const raw = await s.q(`const t = window.__lastTake; const lat = I.outputLatency(), k = I.takeTicksPerMs(t);
        const mapped = [...t.notes.values()].map((n) => [n.t, I.heardTick(t.positions, n.t - lat, k, t.clock), I.heardTick(t.positions, n.t - lat, k, null)]);
        const c = t.clock; return { mapped, clock: c ? { played: c.played, forwarded: c.forwarded, short: c.short, rate: c.rate, stamps: c.frames.length, buckets: c.bucketAt.length,
          lags: c.bucketLag.slice(-400), firstFrame: c.frames[0], lastFrame: c.frames[c.frames.length - 1] } : null, positions: t.positions, notes: [...t.notes.values()], latency: I.outputLatency(),
        offset: Date.now() - performance.now(), fromTick: t.fromTick, startTick: t.startTick }`);
      dumps.push({ run: r, when: t.when, delay: s.stream.delay, joined: t.tab.joined, exact: t.score.exact, ...raw });
      writeFileSync(process.env.TAKE_DUMP, JSON.stringify(dumps));
    }
    await s.q('q.editorDoc.undo(); return 1');
    const d = t.score.medianDelay;
    if (t.score.same) whole++;
    exacts.push(t.score.exact);
    console.log(`take ${r}: ${t.score.exact} of ${t.score.of} exact${t.score.same ? '' : ' (tab differs)'}, player at ${t.tab.pace?.toFixed(3) ?? '-'} `
      + `of the clock's pace, sound to tab median ${d === null ? 'n/a' : Math.round(d) + ' ms'}, `
      + `${audio}, stream delay ${Math.round(s.stream.delay)} ms (${drift.map(Math.round).join('/')} more), output short ${t.tab.silentMs?.toFixed(0) ?? '-'} ms, stream stalls ${s.stream.stalls - stalls}, pieces placed late ${s.stream.late - late}, load ${load()}`);
  }
  console.log(`takes with 16 of 16 exact under ${busy} busy cores: ${whole} of ${runs} (exact notes per take ${exacts.join(' ')}; load ${load()})`);
  // the host's replay of the melody's file, started where the take's clock places the start
  const fileRuns = Number(process.env.FILE_RUNS ?? 3);
  let fileWhole = 0, fileSounding = 0;
  for (let r = 1; r <= fileRuns; r++) {
    const f = await fileTake(s);
    if (!f.begun) {
      console.log(`file take ${r}: did not start`);
      continue;
    }
    await s.q('q.editorDoc.undo(); return 1');
    if (f.score.same) fileWhole++;
    if ((f.tab.silentMs ?? Infinity) < 20) fileSounding++;
    console.log(`file take ${r}: ${f.score.exact} of ${f.score.of} exact, output short ${f.tab.silentMs?.toFixed(0) ?? '-'} ms, `
      + `player at ${f.tab.pace?.toFixed(3) ?? '-'} of the clock's pace, load ${load()}`);
  }
  if (fileRuns > 0) console.log(`replayed takes with 16 of 16 exact under ${busy} busy cores: ${fileWhole} of ${fileRuns} (${fileSounding} with the output never short; load ${load()})`);
} catch (e) {
  console.error('guitar take busy bench:', e);
  failed = true;
} finally {
  for (const p of spinners) {
    try { process.kill(p.pid, 'SIGTERM'); } catch {}
  }
  await s.close();
  stopAll();
}
process.exit(failed ? 1 : 0);
