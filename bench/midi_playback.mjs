// The full song played through the real window to a JACK probe port: the
// lateness of each note against its due time, 110 ms after its place on the
// audible timeline (the player's own position reports, fitted locally).
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { sleep, startBus, startXvfb, stopAll, tempHome, waitFor, WebDriver } from '../tests/e2e/lib.mjs';
import { startPulse } from '../tests/e2e/pulse.mjs';
import {
  audibleAt, audibleAtLeastLag, isNoteOn, isPanic, LEAD_MS, matchNotes, openSong, page, playFromStart, PROBE, recordSentNoteOns, scoreNotes, startJack, startProbe, stats,
} from '../tests/e2e/midi.mjs';
import { loadAverage } from './figures.mjs';

const sentLate = { count: 0 };

// The note-ons the page sent, per channel and key in order: the wall time each was asked for.
function askedQueues(sent) {
  const out = new Map();
  for (const [status, key, due, sentAt] of sent) {
    const k = `${status}/${key}`;
    if (!out.has(k)) out.set(k, []);
    out.get(k).push({ due, sentAt });
  }
  return out;
}

// The player's clock as its audio thread keeps it: the song has played the
// samples of each quantum the worklet rendered, one quantum of 128 frames
// after another from the frame it started at; the wall time of a frame is
// the least late of the page's word of its quantum and those of the half
// second after it (the page's thread holds that word up, never brings it
// early; and a stall of the audio itself makes later quanta later, never
// earlier, so nothing before it can pull a frame early). This needs none
// of the synthesiser's position reports, whose lag the page's own timeline
// takes out: the page is judged against a clock it does not read.
function audioClock(quanta, rate) {
  if (quanta.length < 10) return null;
  // the frame the worklet started at: no quantum is heard of before it ends
  let f0 = Infinity;
  quanta.forEach(([, , ctx], k) => (f0 = Math.min(f0, ctx * rate - 128 * (k + 1))));
  const ends = quanta.map((_q, k) => f0 + 128 * (k + 1));
  const lag = quanta.map(([wall], k) => wall - (ends[k] * 1000) / rate);
  const played = [];
  let sum = 0;
  for (const [, n] of quanta) played.push((sum += n));
  return {
    /** wall time at which the song's ms (from its start) was played, or null past the recording */
    wallOfSongMs(ms) {
      const sample = (ms * rate) / 1000;
      let lo = 0, hi = played.length - 1;
      if (played[hi] < sample) return null;
      while (lo < hi) { const mid = (lo + hi) >> 1; if (played[mid] >= sample) hi = mid; else lo = mid + 1; }
      const before = lo > 0 ? played[lo - 1] : 0;
      const frame = f0 + 128 * lo + (sample - before);
      const wallGuess = quanta[lo][0];
      let least = Infinity;
      for (let j = lo; j < quanta.length && quanta[j][0] <= wallGuess + 500; j++) least = Math.min(least, lag[j]);
      return (frame * 1000) / rate + least;
    },
  };
}

// The player's own milliseconds at a tick (its tempo changes included), between the reports around it.
function songMsOfTick(positions, tick) {
  let top = 0;
  positions.forEach((p, i) => { if (p[1] > positions[top][1]) top = i; });
  const rs = positions.slice(0, top + 1).filter((p) => p[1] > 0);
  const i = rs.findIndex((p) => p[1] >= tick);
  if (i <= 0) return null;
  const [, ka, ma] = rs[i - 1], [, kb, mb] = rs[i];
  return kb === ka ? ma : ma + ((tick - ka) * (mb - ma)) / (kb - ka);
}

const build = resolve(process.argv[2] ?? 'build');
const root = join(build, '..');
const speed = Number(process.env.MIDI_PLAYBACK_SPEED ?? 1);
const { display } = await startXvfb();
const home = tempHome('qv-bench-');
const pulse = await startPulse(home.dir, home.env.XDG_RUNTIME_DIR);
const jack = await startJack(64, { realtime: true });
// late JACK cycles are heard too: a note they hold up is the server's, not ours
const probe = await startProbe(build, { ...jack.env, QV_PROBE_CYCLES: '1' });
const env = { ...process.env, ...home.env, ...jack.env, DISPLAY: display };
env.DBUS_SESSION_BUS_ADDRESS = (await startBus(env)).address;
const songBytes = readFileSync(join(root, 'tests', 'corpus', 'misc', 'full-song.gp5'));
const { notes, tempo } = await scoreNotes(songBytes, root);
const wd = await WebDriver.start(join(build, 'quorvalin'), env);
let failed = false;
try {
  await waitFor(() => wd.exec('return !!window.__quorvalinPage && window.__quorvalinPage.appState().player.ready'), 30000);
  await openSong(wd, [...songBytes]);
  await page(wd, `q.player.setSpeed(arguments[1]); await q.midiOutput.selectOutput(arguments[0]); return 1;`, [PROBE, speed]);
  // the page's own output: quanta its worklet played short of samples (the player's time stood)
  // each quantum as the page heard of it (wall clock, samples played, the context's time then), and
  // every note-on the page sent with the wall time it asked for and when it sent it
  await page(wd, `const o = q.player.scoreEngine().player.instance.output; const st = window.__audio = { calls: 0, dry: 0, rate: o.context?.sampleRate ?? 48000, q: [], sent: [] };
    const wall = () => performance.timeOrigin + performance.now();
    const f = o.onSamplesPlayed.bind(o); o.onSamplesPlayed = (n) => { st.calls++; if (n < 128) st.dry += 128 - n; st.q.push([wall(), n, o.context.currentTime]); f(n); };
    ${recordSentNoteOns('st.sent')}
    return 1;`);
  const lastTick = Math.max(...notes.map((n) => n.tick));
  let start, ended, positions;
  // now and then the player stops within its first second (on main too); that run is not the song
  for (let attempt = 1; ; attempt++) {
    await page(wd, `Object.assign(window.__audio, { calls: 0, dry: 0, q: [], sent: [] }); return 1;`);
    start = await playFromStart(wd);
    if (!(await waitFor(() => page(wd, `return q.player.scoreEngine().tickPosition > 0`), 60000, 250))) throw new Error('the song did not start');
    ended = await waitFor(() => page(wd, `return q.player.scoreEngine().playerState !== 1`), 600000, 500);
    await sleep(1000);
    positions = await page(wd, `return window.__qvPositions;`);
    const reached = Math.max(0, ...positions.map((p) => p[1]));
    if (reached >= 0.9 * lastTick || attempt === 3) break;
    console.log(`  the player stopped at tick ${reached} of ${lastTick}: played again`);
  }
  const msPerTick = 60000 / (tempo * speed * 960);
  const audio = await page(wd, `const a = window.__audio; return { calls: a.calls, dry: a.dry, rate: a.rate, q: a.q, sent: a.sent };`);
  const clock = audioClock(audio.q, audio.rate);
  const lateness = [];
  const lateLow = [];
  const lateClock = [];
  const hostLate = [];
  const hostLateAt = [];
  const pageLate = [];
  const asked = askedQueues(audio.sent);
  for (const m of matchNotes(probe.messages().filter((x) => x.t >= start), notes)) {
    if (m.tick === null) continue;
    const at = audibleAt(positions, m.tick, msPerTick);
    if (at !== null) lateness.push(m.t - (at + LEAD_MS));
    const low = audibleAtLeastLag(positions, m.tick);
    if (low !== null) lateLow.push(m.t - (low + LEAD_MS));
    const songMs = songMsOfTick(positions, m.tick);
    const heard = songMs === null ? null : clock?.wallOfSongMs(songMs);
    if (heard != null) lateClock.push(m.t - (heard + LEAD_MS));
    const ask = asked.get(`${m.bytes[0]}/${m.bytes[1]}`)?.shift();
    if (ask) {
      hostLate.push(m.t - ask.due);
      if (m.t - ask.due > 2) hostLateAt.push(m.t);
      if (heard != null) pageLate.push(ask.due - (heard + LEAD_MS));
      if (ask.sentAt > ask.due) sentLate.count++;
    }
  }
  if (!lateness.length) {
    throw new Error(`no note could be timed: ${probe.messages().length} messages at the probe, ${positions?.length ?? 0} position reports`);
  }
  // the raw readings, for a closer look
  if (process.env.MIDI_PLAYBACK_DUMP) {
    writeFileSync(process.env.MIDI_PLAYBACK_DUMP, JSON.stringify({ start, msPerTick, speed, quanta: audio.q, sent: audio.sent, positions,
      probe: probe.messages().filter((x) => x.t >= start), notes }));
  }
  const s = stats(lateness);
  const f = (v) => v.toFixed(2);
  const early = (xs) => xs.filter((x) => x < -1).length;
  console.log(`full song (${notes.length} notes, speed ${speed}) to the JACK probe, its server ${jack.realtime ? 'real-time' : 'not real-time (refused here)'}: ${s.n} notes timed${ended ? '' : ' (did not end)'}`);
  console.log(`  lateness against the audible timeline + ${LEAD_MS} ms: p50 ${f(s.p50)} ms  p99 ${f(s.p99)} ms  max ${f(s.max)} ms  (earliest ${f(s.min)} ms; ${early(lateness)} more than 1 ms early)`);
  if (lateLow.length) {
    const l = stats(lateLow);
    console.log(`  lateness against the least late position reports + ${LEAD_MS} ms: p50 ${f(l.p50)} ms  p99 ${f(l.p99)} ms  max ${f(l.max)} ms  (earliest ${f(l.min)} ms; ${early(lateLow)} more than 1 ms early)`);
  }
  const line = (what, xs) => {
    if (!xs.length) return;
    const l = stats(xs);
    console.log(`  ${what}: p50 ${f(l.p50)} ms  p99 ${f(l.p99)} ms  max ${f(l.max)} ms  (earliest ${f(l.min)} ms; ${early(xs)} more than 1 ms early)`);
  };
  line(`lateness against the player's audio clock + ${LEAD_MS} ms`, lateClock);
  line('  of which the host: arrival against the time the page asked for', hostLate);
  line(`  of which the page: the time it asked for against the audio clock + ${LEAD_MS} ms`, pageLate);
  console.log(`    notes the page sent after their own due time: ${sentLate.count} of ${hostLate.length}`);
  // a note written into a late cycle is stamped with that cycle's start (its first frame)
  const lateCycles = probe.lateCycles().filter((c) => c.t >= start);
  const inLateCycle = hostLateAt.filter((t) => lateCycles.some((c) => Math.abs(c.t - t) < 0.05)).length;
  console.log(`    notes more than 2 ms late at the host: ${hostLateAt.length}, of which ${inLateCycle} came at the start of a JACK cycle that began over 1 ms late (${lateCycles.length} such cycles while the song played, the latest ${lateCycles.length ? Math.max(...lateCycles.map((c) => c.late)).toFixed(1) : 0} ms late)`);
  if (audio) console.log(`  the page's output ran short of samples for ${((audio.dry * 1000) / audio.rate).toFixed(0)} ms over ${audio.calls} quanta (its player's time stood that long)`);
  // a stop: how soon the all-notes-off comes, and how late the last note-on sent before it
  const start2 = await playFromStart(wd);
  await waitFor(() => page(wd, `return q.player.scoreEngine().tickPosition > 3840`), 60000, 250);
  const stopAt = await page(wd, `const t = performance.timeOrigin + performance.now(); q.player.stopPlayback(); return t;`);
  await sleep(1500);
  const afterStop = probe.messages().filter((m) => m.t >= Math.max(start2, stopAt));
  const told = afterStop.find(isPanic);
  const lastOn = afterStop.filter(isNoteOn).pop();
  console.log(`  stop: all notes off ${told ? f(told.t - stopAt) + ' ms' : 'never'} after it, last note-on ${lastOn ? f(lastOn.t - stopAt) + ' ms' : 'none'} after it (goal: within ${LEAD_MS} ms)`);
  console.log(`  goal: p99 within 2 ms and nothing early; load ${loadAverage()}`);
} catch (e) {
  console.error('midi playback bench:', e);
  failed = true;
} finally {
  await wd.quit();
  probe.stop();
  // the clients leave before their server does
  await sleep(500);
  jack.stop();
  pulse.stop();
  stopAll();
  home.remove();
}
process.exit(failed ? 1 : 0);
