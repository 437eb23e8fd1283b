// The player's MIDI events through the real window to an external output: a
// JACK dummy server of the test's own with a probe input standing in for a
// device, the full song's first bars in order and at the score's tempo,
// silence after stop and after a seek; and the system synthesiser heard on a
// PulseAudio null sink while the page's own synthesiser is silent.
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { calm, openScore, shotsWanted, resize, allLogs, check, sleep, startBus, stopAtExit, tempHome, waitFor, WebDriver, saveShot } from './lib.mjs';
import { startPulse } from './pulse.mjs';

export const LEAD_MS = 110;
export const PROBE = 'qv-probe:in';

export const page = (wd, body, args = []) => wd.execAsync(`const done = arguments[arguments.length - 1];
  (async () => { const q = window.__quorvalinPage; ${body} })().then(done, (e) => done({ error: String(e) }));`, args);

// A JACK dummy server, stopped by its pid. Its name is made from the checkout
// and the command, as the host tests' servers' are: a killed run's entry in
// JACK's table of eight servers is then taken back by the next run, where a
// name of its own each time would be left there for good.
// Whether any thread of a process is scheduled first-in first-out (a server
// refused real-time runs on without it).
function runsRealtime(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).some((t) => {
      const stat = readFileSync(`/proc/${pid}/task/${t}/stat`, 'utf8');
      return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[38] === '1';
    });
  } catch {
    return false;
  }
}

// With `realtime`, as a user's server runs, when this machine lets it: the
// benchmark's figures are then the program's, not a test server's late cycles.
export async function startJack(period = 64, { realtime = false } = {}) {
  const stem = `quorvalin-e2e-${createHash('md5').update([process.cwd(), ...process.argv].join('\0')).digest('hex').slice(0, 10)}`;
  const envOf = (name) => ({ ...process.env, JACK_DEFAULT_SERVER: name, JACK_NO_START_SERVER: '1', JACK_NO_AUDIO_RESERVATION: '1' });
  const answers = (name) => spawnSync('jack_lsp', [], { env: envOf(name) }).status === 0;
  // The name taken (the same command running elsewhere, or a killed server not yet reaped): one of this run's own.
  const names = answers(stem) ? [`${stem}-${process.pid}`] : [stem, `${stem}-${process.pid}`];
  for (const rt of realtime ? [true, false] : [false]) {
    for (const name of names) {
      const proc = stopAtExit(spawn('jackd', [rt ? '--realtime' : '--no-realtime', '--sync', '-n', name, '-d', 'dummy', '-r', '48000', '-p', String(period)],
        { env: envOf(name), stdio: 'ignore' }), 'SIGTERM');
      const alive = () => proc.exitCode === null && proc.signalCode === null;
      const up = await waitFor(() => !alive() || answers(name), 10000, 50);
      if (up && alive()) return { name, realtime: rt && runsRealtime(proc.pid), env: { JACK_DEFAULT_SERVER: name, JACK_NO_START_SERVER: '1' }, stop: () => proc.kill('SIGTERM') };
      proc.kill('SIGTERM');
    }
  }
  throw new Error('the JACK dummy server did not start');
}

// The probe input: each message with its wall-clock arrival in ms.
export async function startProbe(build, jackEnv) {
  const proc = stopAtExit(spawn(join(build, 'quorvalin-midi-probe'), ['qv-probe', 'in'], { env: { ...process.env, ...jackEnv }, stdio: ['pipe', 'pipe', 'inherit'] }));
  let out = '';
  proc.stdout.on('data', (d) => (out += d));
  if (!(await waitFor(() => out.startsWith('ready\n'), 10000, 20))) throw new Error('the MIDI probe did not start');
  const lines = () => out.split('\n').slice(1).filter(Boolean);
  return {
    messages() {
      return lines().filter((l) => !l.startsWith('cycle ')).map((l) => {
        const [t, ...hex] = l.split(' ');
        return { t: Number(t), bytes: hex.map((h) => parseInt(h, 16)) };
      });
    },
    // with QV_PROBE_CYCLES=1 in jackEnv: the JACK cycles that began over 1 ms late
    lateCycles() {
      return lines().filter((l) => l.startsWith('cycle ')).map((l) => {
        const [, t, late] = l.split(' ');
        return { t: Number(t), late: Number(late) };
      });
    },
    // resolves once the probe has left its server
    stop: async () => {
      proc.stdin.end();
      await waitFor(() => proc.exitCode !== null || proc.signalCode !== null, 10000, 20);
    },
  };
}

// The song's note-ons as the engine's own MIDI generator makes them, in Node.
export async function scoreNotes(songBytes, root) {
  const at = await import(join(root, 'ui/node_modules/@coderline/alphatab/dist/alphaTab.mjs'));
  const settings = new at.Settings();
  const score = at.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(songBytes), settings);
  const file = new at.midi.MidiFile();
  new at.midi.MidiFileGenerator(score, settings, new at.midi.AlphaSynthMidiFileHandler(file)).generate();
  const ons = file.events.filter((e) => e.type === at.midi.MidiEventType.NoteOn && e.noteVelocity > 0 && e.channel <= 15);
  return { notes: ons.map((e) => ({ tick: e.tick, channel: e.channel, key: e.noteKey })), tempo: score.tempo };
}

// A page script's part: every note-on the page sends to the host goes into the
// array `into` names, as [status, key, its due wall time, when it went].
export const recordSentNoteOns = (into) => `q.midiOutput.watchSent((list, at) => { const now = performance.timeOrigin + performance.now();
  for (const [delay, b] of list) if ((b[0] & 0xf0) === 0x90 && b[2] > 0) ${into}.push([b[0], b[1], at + delay, now]); });`;

export const isNoteOn = (m) => (m.bytes[0] & 0xf0) === 0x90 && m.bytes[2] > 0;
export const isPanic = (m) => (m.bytes[0] & 0xf0) === 0xb0 && [120, 123].includes(m.bytes[1]);

// Every received note-on matched to the score's next note of the same channel and key.
export function matchNotes(received, expected) {
  const queues = new Map();
  for (const n of expected) {
    const k = `${n.channel}/${n.key}`;
    if (!queues.has(k)) queues.set(k, []);
    queues.get(k).push(n.tick);
  }
  const out = [];
  for (const m of received.filter(isNoteOn)) {
    const q = queues.get(`${m.bytes[0] & 15}/${m.bytes[1]}`);
    out.push({ t: m.t, tick: q && q.length ? q.shift() : null, bytes: m.bytes });
  }
  return out;
}

// Plays the open score from its start; the page records its position reports in wall-clock time.
export async function playFromStart(wd) {
  return page(wd, `
    const e = q.player.scoreEngine();
    window.__qvPositions = [];
    e.playerPositionChanged.on((a) => window.__qvPositions.push([performance.timeOrigin + performance.now(), a.currentTick, a.currentTime]));
    q.editorDoc.setCursor({ track: 0, bar: 0, beat: 0, string: 1 });
    const t = performance.timeOrigin + performance.now();
    q.player.playStop();
    return t;`);
}

export const wallNow = (wd) => page(wd, `return performance.timeOrigin + performance.now();`);

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
export const stats = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return { n: s.length, p50: pct(s, 50), p99: pct(s, 99), max: s[s.length - 1], min: s[0] };
};

// The wall time at which the audible position passed a tick: a line fitted to
// the position reports within half a second either side.
export function audibleAt(positions, tick, msPerTick) {
  // the reports after stop start again from the top of the score
  let top = 0;
  positions.forEach((p, i) => { if (p[1] > positions[top][1]) top = i; });
  positions = positions.slice(0, top + 1);
  const span = 500 / msPerTick;
  const near = positions.filter(([, k]) => Math.abs(k - tick) <= span && k > 0);
  if (near.length < 2) return null;
  let sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const [t, k] of near) { sx += k; sy += t; sxx += k * k; sxy += k * t; }
  const n = near.length, d = n * sxx - sx * sx;
  if (d === 0) return null;
  const b = (n * sxy - sx * sy) / d;
  return (sy - b * sx) / n + b * tick;
}

// The same from the least late report within half a second either side (the
// page's thread holds reports up, never brings them early), through the
// player's own milliseconds at each report.
export function audibleAtLeastLag(positions, tick) {
  let top = 0;
  positions.forEach((p, i) => { if (p[1] > positions[top][1]) top = i; });
  positions = positions.slice(0, top + 1).filter((p) => p[1] > 0 && typeof p[2] === 'number');
  const i = positions.findIndex((p) => p[1] >= tick);
  if (i <= 0) return null;
  const [ta, ka, ma] = positions[i - 1], [, kb, mb] = positions[i];
  const ms = kb === ka ? ma : ma + ((tick - ka) * (mb - ma)) / (kb - ka);
  let lag = Infinity;
  for (const [t, , m] of positions) if (Math.abs(t - ta) <= 500) lag = Math.min(lag, t - m);
  return lag === Infinity ? null : lag + ms;
}

export async function openSong(wd, song) {
  if (!(await openScore(wd, song))) return 'not drawn';
  return page(wd, `return q.editorDoc.score.masterBars.length;`);
}

export default async function midi({ app, display, runDir, build }) {
  const root = join(build, '..');
  const home = tempHome();
  const pulse = await startPulse(home.dir, home.env.XDG_RUNTIME_DIR);
  const jack = await startJack();
  const probe = await startProbe(build, jack.env);
  // A stop tells the output all notes off; a note queued before it would still
  // come within a second after that, and none may: that second is watched.
  const toldSilence = async (from) => {
    await waitFor(() => probe.messages().some((m) => m.t >= from && isPanic(m)), 30000, 50);
    await sleep(1000);
  };
  const env = { ...process.env, ...home.env, ...jack.env, DISPLAY: display };
  const bus = await startBus(env);
  env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const songBytes = readFileSync(join(root, 'tests', 'corpus', 'misc', 'full-song.gp5'));
  const { notes, tempo } = await scoreNotes(songBytes, root);
  const msPerTick = 60000 / (tempo * 960);

  const wd = await WebDriver.start(app, env);
  try {
    const ready = await waitFor(() => wd.exec('return !!window.__quorvalinPage && !!document.querySelector(".score-wrap svg") && window.__quorvalinPage.appState().player.ready'), 90000);
    check('the page and its player are up in the window', !!ready);
    const first = await page(wd, `return { output: q.appState().player.output, stored: localStorage.getItem('quorvalin.output') }`);
    check('the first start in the host chooses the system synthesiser', first.output === 'system' && first.stored === 'system', JSON.stringify(first));
    const bars = await openSong(wd, [...songBytes]);

    const chosen = await page(wd, `
      const outputs = await q.midiOutput.listSoundOutputs();
      await q.midiOutput.selectOutput(arguments[0]);
      const e = q.player.scoreEngine();
      return { outputs, output: q.appState().player.output, stored: localStorage.getItem('quorvalin.output'),
        volume: e.masterVolume, filter: e.midiEventsPlayedFilter.length, message: q.appState().message };`, [PROBE]);
    check('the probe port is listed and chosen; the page is silenced and reports seven kinds',
      bars === 96 && chosen.outputs?.ports?.includes(PROBE) && chosen.output === PROBE && chosen.stored === PROBE &&
      chosen.volume === 0 && chosen.filter === 7, JSON.stringify({ bars, ...chosen }));

    // -- the first bars in order and at tempo, then stop ---------------------------------
    // what the page asks of the host for each note-on: its due instant and when it went
    await page(wd, `window.__qvSent = []; ${recordSentNoteOns('window.__qvSent')} return 1;`);
    const start = await playFromStart(wd);
    // the player follows its audio clock, which a busy machine slows: a long guard that ends once there
    const reached = await waitFor(() => page(wd, `return q.player.scoreEngine().tickPosition > 3 * 3840 + 480`), 60000, 250);
    const stopAt = await wallNow(wd);
    const reachedTick = await page(wd, `const t = q.player.scoreEngine().tickPosition; q.player.stopPlayback(); return t;`);
    await toldSilence(stopAt);
    const firstRun = probe.messages().filter((m) => m.t >= start);
    const heard = firstRun.filter((m) => m.t < stopAt);
    const matched = matchNotes(heard, notes);
    const due = notes.filter((n) => n.tick < reachedTick - 300 / msPerTick);
    const broken = matched.findIndex((m, i) => m.tick === null || (i > 0 && m.tick < matched[i - 1].tick));
    // where the order breaks, with its neighbours, in ms from the start
    const sent = broken < 0 ? [] : await page(wd, `return window.__qvSent;`);
    const ms = (t) => Math.round((t - start) * 10) / 10;
    // each with what the page asked for it: [due, sent] of the same key near its arrival
    const around = broken < 0 ? [] : matched.slice(Math.max(0, broken - 3), broken + 3).map((m) => [ms(m.t), m.tick, m.bytes,
      sent.filter(([status, k, due]) => status === m.bytes[0] && k === m.bytes[1] && Math.abs(due - m.t) < 1000).map(([, , due, at]) => [ms(due), ms(at)])]);
    check('the probe receives the score\'s notes of the first bars, each once and in order',
      !!reached && broken < 0 && matched.length >= due.length && matched.length <= due.length + 20 && due.length > 10,
      JSON.stringify({ reachedTick, matched: matched.length, due: due.length, broken, around, first: matched.slice(0, 6) }));
    // onset spacing of successive ticks against the score's tempo
    const onsets = [];
    for (const m of matched) if (m.tick !== null && (!onsets.length || m.tick > onsets[onsets.length - 1].tick)) onsets.push(m);
    const errs = onsets.slice(1).map((m, i) => Math.abs((m.t - onsets[i].t) - (m.tick - onsets[i].tick) * msPerTick));
    const spacing = stats(errs);
    // The tempo as a line through all onsets against the line of the player's own
    // position reports: single onsets on a busy machine come late by tens of ms
    // (the page's batches arrive in bursts), which the fit rides out; the spacing
    // figures go to the detail, and the benchmark measures them.
    const positions = await page(wd, `return window.__qvPositions;`);
    const slopeOf = (pts) => {
      const n = pts.length, mx = pts.reduce((a, p) => a + p[0], 0) / n, my = pts.reduce((a, p) => a + p[1], 0) / n;
      let sxy = 0, sxx = 0;
      for (const [x, y] of pts) { sxy += (x - mx) * (y - my); sxx += (x - mx) ** 2; }
      return sxy / sxx;
    };
    const onsetRate = slopeOf(onsets.map((m) => [m.tick, m.t - onsets[0].t]));
    let top = 0;
    positions.forEach((p, i) => { if (p[1] > positions[top][1]) top = i; });
    const played = positions.slice(0, top + 1).filter(([, k]) => k > 0);
    const playerRate = slopeOf(played.map(([t, k]) => [k, t - played[0][0]]));
    // The reports' own line is the weaker measure: a busy start holds back a run
    // of them (the line then came out 4 % fast at load 13-17). At speed 1 the
    // player keeps the output's clock, so onsets within 1 % of the score's own
    // tempo follow it too.
    const followed = Math.abs(onsetRate / playerRate - 1) < 0.03 || Math.abs(onsetRate / msPerTick - 1) < 0.01;
    check('at the player\'s tempo: the onsets follow its audible timeline', onsets.length > 10 && followed,
      JSON.stringify({ scoreMsPerTick: msPerTick, playerMsPerTick: playerRate, onsetMsPerTick: onsetRate, spacingError: spacing }));
    // What was sent before the stop may still arrive on a busy machine; nothing may
    // follow the all-notes-off. How soon it comes is measured in the benchmark.
    const panicOf = (run, from) => run.findIndex((m) => m.t >= from && isPanic(m));
    const toldAt = panicOf(firstRun, stopAt);
    const late = toldAt < 0 ? [] : firstRun.slice(toldAt).filter(isNoteOn);
    check('silence after stop: the output is told all notes off and no note-on follows it',
      toldAt >= 0 && !late.length, JSON.stringify({ told: toldAt >= 0, late: late.slice(0, 5) }));

    // -- a seek while playing -----------------------------------------------------------------
    const seekTick = 8 * 3840;
    const start2 = await playFromStart(wd);
    await waitFor(() => page(wd, `return q.player.scoreEngine().tickPosition > 3840`), 60000, 250);
    const seekAt = await page(wd, `q.player.seekTo(arguments[0]); return performance.timeOrigin + performance.now();`, [seekTick]);
    // plays on until twelve notes have come after the seek's all-notes-off (a busy machine plays fewer in a fixed time)
    await waitFor(() => {
      const since = probe.messages().filter((m) => m.t >= seekAt);
      const panic = since.findIndex(isPanic);
      return panic >= 0 && since.slice(panic).filter(isNoteOn).length >= 12;
    }, 60000, 100);
    const stop2 = await page(wd, `const t = performance.timeOrigin + performance.now(); q.player.stopPlayback(); return t;`);
    await toldSilence(stop2);
    const run2 = probe.messages().filter((m) => m.t >= start2);
    const panicAt = run2.find((m) => m.t >= seekAt && isPanic(m))?.t ?? Infinity;
    // after the seek's all-notes-off only what lies from the new place on may sound
    const afterSeek = run2.filter((m) => m.t > panicAt && m.t < stop2);
    const expectedAfter = notes.filter((n) => n.tick >= seekTick);
    const keysAfter = afterSeek.filter(isNoteOn).slice(0, 8).map((m) => `${m.bytes[0] & 15}/${m.bytes[1]}`);
    const firstAfter = expectedAfter.slice(0, 8).map((n) => `${n.channel}/${n.key}`);
    // how soon it comes after the seek is the benchmark's figure
    const panicAfterSeek = Number.isFinite(panicAt);
    check('after a seek the output is silenced and plays on from the new place',
      panicAfterSeek && keysAfter.length === 8 && [...keysAfter].sort().join() === [...firstAfter].sort().join(),
      JSON.stringify({ keysAfter, firstAfter, panicAfterSeek,
        // when each came after the all-notes-off, with the tick it is matched to
        heard: matchNotes(afterSeek, expectedAfter).slice(0, 12).map((m) => `${m.bytes[0] & 15}/${m.bytes[1]}@${m.tick}+${Math.round(m.t - panicAt)}ms`) }));
    const told2 = panicOf(run2, stop2);
    const late2 = told2 < 0 ? [] : run2.slice(told2).filter(isNoteOn);
    check('and silence after the second stop', told2 >= 0 && !late2.length, JSON.stringify({ told: told2 >= 0, late: late2.slice(0, 5) }));

    // -- a mute while the song is queued ahead -----------------------------------------------
    // The song goes up to a second ahead to the host; a mute reaches what is queued
    // from a moment just ahead, so no note of the track starts a quarter of a second
    // after it (the list's way to the host on a busy machine fits within that).
    const MUTE_REACH_MS = 250;
    // the track with the most notes in bars 3 to 5, where the mute comes
    const channelsOf = await page(wd, `return q.editorDoc.score.tracks.map((t) => [t.playbackInfo.primaryChannel, t.playbackInfo.secondaryChannel]);`);
    const busy = channelsOf.map((cs) => notes.filter((n) => cs.includes(n.channel) && n.tick >= 2 * 3840 && n.tick < 5 * 3840).length);
    const muteTrack = busy.indexOf(Math.max(...busy));
    const muted = channelsOf[muteTrack];
    const onMuted = (m) => muted.includes(m.bytes[0] & 15);
    const start3 = await playFromStart(wd);
    await waitFor(() => page(wd, `return q.player.scoreEngine().tickPosition > 2 * 3840`), 60000, 250);
    const muteAt = await page(wd, `const t = performance.timeOrigin + performance.now(); q.player.setTrackMute(arguments[0], true); return t;`, [muteTrack]);
    const muteTick = await page(wd, `return q.player.scoreEngine().tickPosition;`);
    await waitFor(() => page(wd, `return q.player.scoreEngine().tickPosition > arguments[0] + 2 * 3840`, [muteTick]), 60000, 250);
    const stop3 = await page(wd, `const t = performance.timeOrigin + performance.now(); q.player.stopPlayback(); return t;`);
    await page(wd, `q.player.setTrackMute(arguments[0], false); return 1;`, [muteTrack]);
    // what came before the stop has all arrived once the stop's all-notes-off has
    await waitFor(() => probe.messages().some((m) => m.t >= stop3 && isPanic(m)), 30000, 50);
    const run3 = probe.messages().filter((m) => m.t >= start3 && m.t < stop3);
    const lateMuted = run3.filter((m) => m.t > muteAt + MUTE_REACH_MS && isNoteOn(m) && onMuted(m));
    const silenced = run3.some((m) => m.t >= muteAt && onMuted(m) && (m.bytes[0] & 0xf0) === 0xb0 && m.bytes[1] === 123);
    const mutedBefore = run3.filter((m) => m.t < muteAt && isNoteOn(m) && onMuted(m)).length;
    const lastMuted = Math.max(-1, ...run3.filter((m) => m.t >= muteAt && isNoteOn(m) && onMuted(m)).map((m) => Math.round(m.t - muteAt)));
    // the other tracks play on: each of their notes once, in the score's order
    const others = matchNotes(run3.filter((m) => !onMuted(m)), notes.filter((n) => !muted.includes(n.channel)));
    const endTick = await page(wd, `return window.__qvPositions.reduce((a, p) => Math.max(a, p[1]), 0);`);
    const othersDue = notes.filter((n) => !muted.includes(n.channel) && n.tick < endTick - 300 / msPerTick).length;
    const disorder = others.filter((m, i) => m.tick === null || (i > 0 && m.tick < others[i - 1].tick));
    const othersInOrder = disorder.length === 0;
    check('a mute while playing silences the track\'s queued notes; the other tracks play on, each note once and in order',
      mutedBefore > 0 && silenced && !lateMuted.length && others.length >= othersDue && othersInOrder,
      JSON.stringify({ muted, mutedBefore, lastMuted, silenced, late: lateMuted.slice(0, 4).map((m) => [Math.round(m.t - muteAt), m.bytes]),
        others: others.length, othersDue, disorder: disorder.slice(0, 4).map((m) => [Math.round(m.t - muteAt), m.tick, m.bytes]) }));

    // -- the system synthesiser -------------------------------------------------------------
    const logDir = (await wd.invoke('diag_dir')).value;
    const sys = await page(wd, `await q.midiOutput.selectOutput('system');
      return { output: q.appState().player.output, volume: q.player.scoreEngine().masterVolume, message: q.appState().message };`);
    await playFromStart(wd);
    await waitFor(() => page(wd, `return q.player.scoreEngine().tickPosition > 960`), 60000, 250);
    const sounding = await pulse.listen(2000);
    await page(wd, `q.player.stopPlayback(); return 1;`);
    // the synthesiser's last notes ring out before the sink is heard again
    await sleep(1500);
    const quiet = await pulse.listen(1000);
    const log = allLogs(logDir);
    check('"system": the synthesiser is opened and plays on the sink while the page is silent',
      sys.output === 'system' && sys.volume === 0 && /\[midi\] select 'system': ok\n/.test(log) &&
      sounding.rms > 0.002 && quiet.peak < 0.01,
      JSON.stringify({ sys, sounding, quiet }));

    // -- the toolbar's sound choices in the real window ------------------------------------
    const shown = await page(wd, `const sel = document.querySelector('.toolbar .output-select');
      const count = document.querySelector('.toolbar .count-in-select');
      if (!sel || !count) return { sel: !!sel, count: !!count };
      sel.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      await new Promise((r) => setTimeout(r, 800));
      return { options: [...sel.options].map((o) => o.text), value: sel.value, counts: [...count.options].map((o) => o.text),
        countIn: count.value, record: document.querySelector('.toolbar [data-command="sound.recordGuitar"]')?.dataset.tip };`);
    check('the toolbar in the window shows the output select with the host\'s list and the record controls',
      shown.options?.join() === `System MIDI synth,Built-in synth (SoundFont),MIDI: ${PROBE}` && shown.value === 'system' &&
      shown.counts?.[0] === 'No count-in' && shown.countIn === '4' && shown.record === 'Record from guitar', JSON.stringify(shown));
    for (const [w, h] of [[1400, 900], [900, 560]]) {
      await resize(wd, w, h);
      if (shotsWanted) await calm(wd);
      await saveShot(wd, runDir, `window-toolbar-${w}x${h}.png`);
    }
    const picked = await page(wd, `const sel = document.querySelector('.toolbar .output-select');
      sel.value = arguments[0];
      sel.dispatchEvent(new Event('change', { bubbles: true }));
      const count = document.querySelector('.toolbar .count-in-select');
      count.value = '2';
      count.dispatchEvent(new Event('change', { bubbles: true }));
      // the port opens through the host: slow on a busy machine
      for (let i = 0; i < 400 && q.appState().player.output !== arguments[0]; i++) await new Promise((r) => setTimeout(r, 50));
      return { output: q.appState().player.output, value: sel.value, stored: localStorage.getItem('quorvalin.output'),
        countIn: q.input.inputStore.getState().prefs.countIn, storedCount: JSON.parse(localStorage.getItem('quorvalin.input')).countIn };`, [PROBE]);
    check('choosing the probe in the toolbar opens it through the host; the count-in choice is stored',
      picked.output === PROBE && picked.value === PROBE && picked.stored === PROBE && picked.countIn === 2 && picked.storedCount === 2 &&
      new RegExp(`\\[midi\\] select '${PROBE}': ok`).test(allLogs(logDir)), JSON.stringify(picked));

    // -- the JACK server ends while the probe plays ------------------------------------------
    await playFromStart(wd);
    await waitFor(() => page(wd, `return q.player.scoreEngine().tickPosition > 960`), 60000, 250);
    jack.stop();
    const goneText = `The MIDI port ${PROBE} is gone; playing through the built-in synthesizer.`;
    const goneTold = await waitFor(() => page(wd, `return q.appState().message === arguments[0]`, [goneText]), 15000, 200);
    const after = await page(wd, `const e = q.player.scoreEngine();
      return { output: q.appState().player.output, message: q.appState().message, volume: e.masterVolume,
        filter: e.midiEventsPlayedFilter.length, playing: e.playerState === 1 };`);
    await page(wd, `q.player.stopPlayback(); return 1;`);
    check('when the JACK server ends during play the page is told and the built-in synthesiser plays on',
      !!goneTold && after.output === 'builtin' && after.volume === 1 && after.filter === 0 && after.playing &&
      new RegExp(`\\[midi\\] output '${PROBE}' is gone`).test(allLogs(logDir)), JSON.stringify(after));
    // choosing an output afterwards, the same port included, leaves the program running
    const chosenAfter = [];
    for (const name of ['system', PROBE, 'builtin']) {
      chosenAfter.push(await page(wd, `await q.midiOutput.selectOutput(arguments[0]); return { output: q.appState().player.output, message: q.appState().message };`, [name]));
    }
    const alive = await page(wd, `return 1 + 1;`);
    check('then any output can be chosen: the program answers and the port is refused with the reason',
      alive === 2 && chosenAfter[1].output === 'builtin' && chosenAfter[1].message.startsWith(`Cannot open ${PROBE}: `) &&
      chosenAfter[2].output === 'builtin', JSON.stringify(chosenAfter));
  } finally {
    await wd.quit();
    // the clients leave before their server does
    await probe.stop();
    jack.stop();
    pulse.stop();
  }
  home.remove();
}
