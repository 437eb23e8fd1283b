// The full song played through the real window to a JACK probe port: the
// lateness of each note against its due time, 110 ms after its place on the
// audible timeline (the player's own position reports, fitted locally).
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { sleep, startBus, startXvfb, stopAll, tempHome, waitFor, WebDriver } from '../tests/e2e/lib.mjs';
import { startPulse } from '../tests/e2e/pulse.mjs';
import {
  audibleAt, audibleAtLeastLag, isNoteOn, isPanic, LEAD_MS, matchNotes, openSong, page, playFromStart, PROBE, scoreNotes, startJack, startProbe, stats,
} from '../tests/e2e/midi.mjs';

const build = resolve(process.argv[2] ?? 'build');
const root = join(build, '..');
const speed = Number(process.env.MIDI_PLAYBACK_SPEED ?? 1);
const { display } = await startXvfb();
const home = tempHome('qv-bench-');
const pulse = await startPulse(home.dir, home.env.XDG_RUNTIME_DIR);
const jack = await startJack();
const probe = await startProbe(build, jack.env);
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
  await page(wd, `const o = q.player.scoreEngine().player.instance.output; const st = window.__audio = { calls: 0, dry: 0, rate: o.context?.sampleRate ?? 48000 };
    const f = o.onSamplesPlayed.bind(o); o.onSamplesPlayed = (n) => { st.calls++; if (n < 128) st.dry += 128 - n; f(n); }; return 1;`);
  const lastTick = Math.max(...notes.map((n) => n.tick));
  let start, ended, positions;
  // now and then the player stops within its first second (on main too); that run is not the song
  for (let attempt = 1; ; attempt++) {
    await page(wd, `Object.assign(window.__audio, { calls: 0, dry: 0 }); return 1;`);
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
  const lateness = [];
  const lateLow = [];
  for (const m of matchNotes(probe.messages().filter((x) => x.t >= start), notes)) {
    if (m.tick === null) continue;
    const at = audibleAt(positions, m.tick, msPerTick);
    if (at !== null) lateness.push(m.t - (at + LEAD_MS));
    const low = audibleAtLeastLag(positions, m.tick);
    if (low !== null) lateLow.push(m.t - (low + LEAD_MS));
  }
  if (!lateness.length) {
    throw new Error(`no note could be timed: ${probe.messages().length} messages at the probe, ${positions?.length ?? 0} position reports`);
  }
  const s = stats(lateness);
  const f = (v) => v.toFixed(2);
  const audio = await page(wd, `return window.__audio;`);
  const early = (xs) => xs.filter((x) => x < -1).length;
  console.log(`full song (${notes.length} notes, speed ${speed}) to the JACK probe: ${s.n} notes timed${ended ? '' : ' (did not end)'}`);
  console.log(`  lateness against the audible timeline + ${LEAD_MS} ms: p50 ${f(s.p50)} ms  p99 ${f(s.p99)} ms  max ${f(s.max)} ms  (earliest ${f(s.min)} ms; ${early(lateness)} more than 1 ms early)`);
  if (lateLow.length) {
    const l = stats(lateLow);
    console.log(`  lateness against the least late position reports + ${LEAD_MS} ms: p50 ${f(l.p50)} ms  p99 ${f(l.p99)} ms  max ${f(l.max)} ms  (earliest ${f(l.min)} ms; ${early(lateLow)} more than 1 ms early)`);
  }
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
  console.log(`  goal: p99 within 2 ms and nothing early; load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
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
