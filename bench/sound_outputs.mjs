// The sound outputs in the real window, heard on a PulseAudio null sink: per
// output (the built-in synthesiser and the system synthesiser) the program's
// CPU while idle, the regularity of the metronome alone, the level of the
// song, and the time from the Space key to the first sound.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { sleep, waitFor, xInput } from '../tests/e2e/lib.mjs';
import { openSong, page } from '../tests/e2e/midi.mjs';
import { benchBuild, loadAverage, soundWindow } from './figures.mjs';

const root = join(benchBuild, '..');
const RATE = 48000;

// every process below a pid, the pid included
async function tree(pid) {
  const out = [pid];
  for (let i = 0; i < out.length; i++) {
    let kids = '';
    try { kids = readFileSync(`/proc/${out[i]}/task/${out[i]}/children`, 'utf8'); } catch {}
    for (const k of kids.split(/\s+/).filter(Boolean)) out.push(Number(k));
  }
  return out;
}
function cpuTicks(pids) {
  let sum = 0;
  for (const p of pids) {
    try {
      const f = readFileSync(`/proc/${p}/stat`, 'utf8');
      const rest = f.slice(f.lastIndexOf(')') + 2).split(' ');
      sum += Number(rest[11]) + Number(rest[12]);
    } catch {}
  }
  return sum;
}
/** Share of one core the program's processes used over `ms`. */
async function cpuShare(pid, ms) {
  const pids = (await tree(pid)).filter((p) => p !== pid);
  const a = cpuTicks(pids);
  await sleep(ms);
  return (cpuTicks(pids) - a) / 100 / (ms / 1000);
}

/** The sink's monitor as mono samples, each chunk with its wall-clock arrival. */
function record(pulse) {
  const rec = spawn('parec', ['--latency-msec=10', '--raw', '--format=s16le', '--channels=1', `--rate=${RATE}`, '-d', `${pulse.sink}.monitor`],
    { env: pulse.env, stdio: ['ignore', 'pipe', 'ignore'] });
  const chunks = [];
  let n = 0;
  rec.stdout.on('data', (d) => { n += d.length / 2; chunks.push({ d, end: n, at: Date.now() }); });
  return {
    stop() {
      rec.kill('SIGTERM');
      const samples = new Float32Array(n);
      let k = 0;
      for (const c of chunks) for (let i = 0; i + 1 < c.d.length; i += 2) samples[k++] = c.d.readInt16LE(i) / 32768;
      // wall time of sample i: its chunk's arrival, less what came after it in the chunk
      const wallOf = (i) => { const c = chunks.find((x) => x.end > i) ?? chunks[chunks.length - 1]; return c.at - ((c.end - i) * 1000) / RATE; };
      return { samples, wallOf };
    },
  };
}

/** Onsets: a 2 ms frame above a fifth of the loudest after 100 ms below a twentieth. */
function onsets(samples) {
  const frame = RATE / 500;
  const peaks = [];
  for (let i = 0; i + frame <= samples.length; i += frame) {
    let p = 0;
    for (let j = i; j < i + frame; j++) p = Math.max(p, Math.abs(samples[j]));
    peaks.push(p);
  }
  const top = Math.max(...peaks, 1e-9);
  const out = [];
  let quiet = 50;
  peaks.forEach((p, k) => {
    if (p > top / 5 && quiet >= 50) out.push((k * frame) / RATE);
    quiet = p < top / 20 ? quiet + 1 : 0;
  });
  return out;
}
const rms = (s) => Math.sqrt(s.reduce((a, v) => a + v * v, 0) / Math.max(1, s.length));
const f2 = (v) => (v === null || v === undefined ? '-' : v.toFixed(2));

const songBytes = readFileSync(join(root, 'tests', 'corpus', 'misc', 'full-song.gp5'));
const { wd, env, pulse, stop } = await soundWindow();
const x = xInput(env);
let failed = false;

/** Seconds from a Space key through X to the first sample above 0.003 on the sink's monitor. */
async function spaceToSound() {
  await x.focus(wd);
  await page(wd, `q.editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 1 }); return 1;`);
  const rec = record(pulse);
  await sleep(600);
  await x.press('Escape');
  const pressed = Date.now();
  x.xdo('key', '--clearmodifiers', 'space');
  const playing = await waitFor(() => page(wd, `return q.player.scoreEngine().playerState === 1`), 5000, 20);
  await sleep(2500);
  await page(wd, `q.player.stopPlayback(); return 1;`);
  const heard = rec.stop();
  const first = heard.samples.findIndex((v) => Math.abs(v) > 0.003);
  if (first >= 0) return (heard.wallOf(first) - pressed) / 1000;
  console.log(`  Space: no sound in ${heard.samples.length} samples (player ${playing ? 'playing' : 'not playing'})`);
  return null;
}
try {
  await waitFor(() => wd.exec('return !!window.__quorvalinPage && window.__quorvalinPage.appState().player.ready'), 60000);
  const app = Number(readFileSync(`/proc/${wd.proc.pid}/task/${wd.proc.pid}/children`, 'utf8').trim().split(/\s+/)[0]);
  await openSong(wd, [...songBytes]);
  const tempo = await page(wd, `return q.editorDoc.score.tempo;`);
  console.log(`== sound outputs through the window (load ${loadAverage()})`);
  // the first play of all, before anything has sounded
  await page(wd, `await q.midiOutput.selectOutput('builtin'); return 1;`);
  const firstPress = await spaceToSound();
  console.log(`built-in synthesizer: first Space after opening to first sound ${firstPress === null ? '-' : firstPress.toFixed(3)} s`);
  await sleep(1500);
  for (const output of ['builtin', 'system']) {
    await page(wd, `await q.midiOutput.selectOutput(arguments[0]); q.player.setMetronome(false);
      q.editorDoc.score.tracks.forEach((_t, i) => q.player.setTrackMute(i, false)); return 1;`, [output]);
    await sleep(2000);
    const idle = await cpuShare(app, 5000);

    // the song's first bars: its level
    const started = () => waitFor(() => page(wd, `return q.player.scoreEngine().tickPosition > 0`), 20000, 50);
    await page(wd, `q.editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 1 }); q.player.playStop(); return 1;`);
    await started();
    let rec = record(pulse);
    await sleep(5000);
    await page(wd, `q.player.stopPlayback(); return 1;`);
    let heard = rec.stop();
    const level = rms(heard.samples.subarray(RATE / 2, heard.samples.length));
    await sleep(1500);

    // the metronome alone
    await page(wd, `q.editorDoc.score.tracks.forEach((_t, i) => q.player.setTrackMute(i, true)); q.player.setMetronome(true); return 1;`);
    await page(wd, `q.editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 1 }); q.player.playStop(); return 1;`);
    await started();
    rec = record(pulse);
    await sleep(8000);
    await page(wd, `q.player.stopPlayback(); return 1;`);
    heard = rec.stop();
    const clicks = onsets(heard.samples);
    const gaps = clicks.slice(1).map((t, i) => t - clicks[i]).slice(1);
    const want = 60 / tempo;
    await page(wd, `q.player.setMetronome(false); q.editorDoc.score.tracks.forEach((_t, i) => q.player.setTrackMute(i, false)); return 1;`);
    await sleep(1500);

    // Space to the first sound, three times
    const delays = [];
    for (let k = 0; k < 3; k++) {
      const d = await spaceToSound();
      if (d !== null) delays.push(d);
      await sleep(1500);
    }
    const name = output === 'builtin' ? 'built-in synthesizer' : 'system synthesizer';
    console.log(`${name}: idle CPU ${(100 * idle).toFixed(0)} % of a core`);
    console.log(`${name}: metronome alone, ${clicks.length} clicks, gaps ${f2(Math.min(...gaps))}-${f2(Math.max(...gaps))} s (want ${f2(want)} s), `
      + `largest error ${gaps.length ? (1000 * Math.max(...gaps.map((g) => Math.abs(g - want)))).toFixed(1) : '-'} ms (gaps ${gaps.map(f2).join(' ')})`);
    console.log(`${name}: level of the song's first bars RMS ${level.toFixed(4)} of full scale (${(20 * Math.log10(Math.max(level, 1e-9))).toFixed(1)} dBFS)`);
    console.log(`${name}: Space to first sound ${delays.map((d) => d.toFixed(3)).join(' / ')} s`);
  }
} catch (e) {
  console.error('sound outputs bench:', e);
  failed = true;
} finally {
  await stop();
}
process.exit(failed ? 1 : 0);
