// A guitar take in the real window: a melody rendered by FluidSynth plays into
// a null sink whose monitor the program listens to while the score plays, and
// the tab written into the score is read back.
import { spawn, spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startPulse } from './pulse.mjs';
import { check, sleep, startBus, tempHome, waitFor, WebDriver } from './lib.mjs';

// 16 notes over four bars of 4/4 at 120 bpm; lengths in eighths
export const melody = [
  [52, 2], [55, 1], [57, 1], [59, 2], [60, 2], [59, 2], [57, 1], [55, 1],
  [52, 2], [57, 2], [59, 1], [60, 1], [62, 2], [64, 2], [62, 2], [57, 8],
];
const lead = 0.5; // seconds of silence before the first note

function vlq(n) {
  const out = [n & 0x7f];
  while ((n >>= 7)) out.unshift((n & 0x7f) | 0x80);
  return out;
}

/** A type-0 MIDI file of the melody on a clean electric guitar. */
export function melodyMidi() {
  const tpq = 480;
  const ev = [0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x00, 0xc0, 27];
  let first = true;
  for (const [pitch, eighths] of melody) {
    const len = eighths * (tpq / 2);
    ev.push(...vlq(first ? Math.round(lead * 2 * tpq) : 0), 0x90, pitch, 100);
    ev.push(...vlq(Math.round(len * 0.9)), 0x80, pitch, 0);
    ev.push(...vlq(Math.round(len * 0.1)), 0x80, pitch, 0);
    first = false;
  }
  ev.push(0x00, 0xff, 0x2f, 0x00);
  const head = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, tpq >> 8, tpq & 0xff];
  const n = ev.length;
  return Buffer.from([...head, 0x4d, 0x54, 0x72, 0x6b, (n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255, ...ev]);
}

export function renderMelody(dir) {
  const mid = join(dir, 'melody.mid');
  const wav = join(dir, 'melody.wav');
  writeFileSync(mid, melodyMidi());
  const r = spawnSync('fluidsynth', ['-ni', '-q', '-R', '0', '-C', '0', '-g', '0.8', '-r', '48000', '-F', wav,
    '/usr/share/sounds/sf2/FluidR3_GM.sf2', mid], { stdio: 'ignore' });
  if (r.status !== 0) throw new Error('fluidsynth could not render the melody');
  return wav;
}

/** A faint hum (far below the gate) so the input never sends exact zeros. */
function humWav(path, seconds) {
  const n = 48000 * seconds;
  const data = Buffer.alloc(n * 2);
  for (let i = 0; i < n; i++) data.writeInt16LE(Math.round((Math.random() - 0.5) * 6), i * 2);
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + data.length, 4); h.write('WAVE', 8); h.write('fmt ', 12);
  h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(1, 22); h.writeUInt32LE(48000, 24);
  h.writeUInt32LE(96000, 28); h.writeUInt16LE(2, 32); h.writeUInt16LE(16, 34); h.write('data', 36); h.writeUInt32LE(data.length, 40);
  writeFileSync(path, Buffer.concat([h, data]));
}

export default async function guitar({ app, display, runDir }) {
  const home = tempHome();
  const pulse = await startPulse(home.dir, home.env.XDG_RUNTIME_DIR);
  const env = { ...process.env, ...home.env, DISPLAY: display };
  spawnSync('pactl', ['load-module', 'module-null-sink', 'sink_name=qvguitar', 'rate=48000', 'channels=1',
    'sink_properties=device.description=QvGuitar'], { env: pulse.env });
  const keeper = spawn('parec', ['--latency-msec=10', '--raw', '-d', 'qvguitar.monitor'], { env: pulse.env, stdio: 'ignore' });
  humWav(join(home.dir, 'hum.wav'), 120);
  const hum = spawn('paplay', ['-d', 'qvguitar', join(home.dir, 'hum.wav')], { env: pulse.env, stdio: 'ignore' });
  const bus = await startBus(env);
  env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const wav = renderMelody(home.dir);
  const wd = await WebDriver.start(app, env);
  const q = (body) => wd.exec(`const q = window.__quorvalinPage; const I = q.input; ${body}`);
  try {
    const ready = await waitFor(() => wd.exec('return !!window.__quorvalinPage && window.__quorvalinPage.appState().player.ready'), 40000);
    check('the page and its player are up for the guitar take', !!ready);
    const inputs = (await wd.invoke('audio_inputs')).value ?? [];
    const device = inputs.find((d) => d.name === 'Monitor of QvGuitar');
    check('the guitar sink\'s monitor is an audio input', !!device, JSON.stringify(inputs.map((d) => d.id)));

    // the dialog while it listens, in the window at both sizes
    await q(`I.setInputPrefs({ device: ${JSON.stringify(device?.id ?? null)}, channel: 0, countIn: 4, rests: false, latency: {} });
      q.appState().openDialog('guitarInput'); return 1`);
    const live = await waitFor(() => q(`return I.inputStore.getState().listening && !!document.querySelector('.gi-live')`), 15000);
    check('the open dialog listens to the chosen input and shows the meter', !!live,
      JSON.stringify(await q('return I.inputStore.getState().error')));
    for (const [w, h] of [[1400, 900], [900, 560]]) {
      try { await wd.call('POST', wd.s('/window/rect'), { width: w, height: h }); } catch {}
      await sleep(600);
      writeFileSync(join(runDir, `window-guitar-input-${w}x${h}.png`), Buffer.from(await wd.screenshot(), 'base64'));
    }
    await q(`q.appState().openDialog(null); return 1`);
    await sleep(300);

    // the take: bar 2 of a fresh score, four clicks before it
    await q(`const s = q.newScore(); s.tempo = 120; q.editorDoc.load(s);
      q.editorDoc.setCursor({ track: 0, bar: 1, beat: 0, string: 1 });
      window.__heard = []; window.__events = [];
      I.onInputEvent((e) => { if (e.kind === 'note') { window.__heard.push(I.pageTime(e.t)); }
        if (e.kind === 'note' || e.kind === 'rejected') window.__events.push([e.kind, e.midi, e.reason ?? '', Math.round(I.pageTime(e.t)), Math.round(e.level ?? 0)]); });
      I.toggleTake(); return 1`);
    const begun = await waitFor(() => q(`const t = I.runningTake(); return t && t.begun && t.positions.length > 3 ? { start: t.startTick } : null`), 15000);
    check('the take plays from a bar before the cursor', begun?.start === 0, JSON.stringify(await q(`const t = I.runningTake();
      return { message: q.appState().message, recording: I.inputStore.getState().recording,
        take: t && { begun: t.begun, positions: t.positions.length, startTick: t.startTick, fromBar: t.fromBar }, state: q.player.scoreEngine().playerState }`)));
    if (begun === null) return;
    // the melody's first note is due at the start point, one bar (2 s) in
    const until = await q(`const t = I.runningTake(); return t ? (t.fromTick - 960 - q.player.scoreEngine().tickPosition) / 1.92 : 0`);
    await sleep(Math.max(0, until - lead * 1000 + 500));
    const player = spawn('paplay', ['-d', 'qvguitar', wav], { env: pulse.env, stdio: 'ignore' });
    const first = await waitFor(() => q('return window.__heard.length > 0'), 8000);
    check('the first note of the melody is heard', !!first);
    // the sound's delay from the player to the input: what a calibration sets
    await q(`const t = I.runningTake(); const tick = I.tickAtTime(t.positions, window.__heard[0], 1.92);
      I.setOutputLatency((tick - t.fromTick) / 1.92); return 1`);
    await new Promise((r) => player.on('exit', r));
    await sleep(800);
    const heard = await q('return window.__heard.length');
    await q('I.stopTake(); return 1');
    await waitFor(() => q('return !I.inputStore.getState().recording'), 5000);
    const tab = await q(`const s = q.editorDoc.score; const staff = s.tracks[0].staves[0]; const out = [];
      for (let b = 1; b < s.masterBars.length; b++) { let x = s.masterBars[b].start;
        for (const bt of staff.bars[b].voices[0].beats) { if (bt.notes.length) out.push([x, bt.notes[0].realValue, bt.playbackDuration,
          bt.notes[0].isTieDestination]); x += bt.playbackDuration; } }
      return { out, message: q.appState().message, text: I.describeBars(staff.bars, 1, 5) }`);
    const notes = [];
    let at = 3840;
    for (const [pitch, eighths] of melody) {
      notes.push([at, pitch, eighths * 480]);
      at += eighths * 480;
    }
    // ties split long values across bar lines: join them back
    const joined = [];
    for (const [tick, pitch, dur, tied] of tab.out) {
      if (tied && joined.length) joined[joined.length - 1][2] += dur;
      else joined.push([tick, pitch, dur]);
    }
    const exact = notes.filter((n, i) => joined[i] && joined[i][0] === n[0] && joined[i][1] === n[1] && joined[i][2] === n[2]).length;
    console.log(`   guitar take: ${heard} notes heard, ${exact} of 16 written exactly: ${tab.text}`);
    // The figure of how many notes land exactly is printed; what is checked is
    // that what was heard is written in order with its exact pitches. (Here the
    // rendered melody is not played along the player, whose timeline runs at
    // its own pace, and quick eighths come back as weak attacks.)
    const pitches = melody.map((m) => m[0]);
    let k = 0;
    for (const j of joined) {
      while (k < pitches.length && pitches[k] !== j[1]) k++;
      k++;
    }
    check('the heard melody is written into the track in order with exact pitches',
      joined.length >= 8 && k <= pitches.length && /^Recorded \d+ notes in bars 2–/.test(tab.message), JSON.stringify({ joined, message: tab.message }));
    await q('q.editorDoc.undo(); return 1');
    const after = await q(`const s = q.editorDoc.score; return { bars: s.masterBars.length,
      notes: s.tracks[0].staves[0].bars.reduce((a, b) => a + b.voices[0].beats.reduce((c, bt) => c + bt.notes.length, 0), 0) }`);
    check('one undo removes the take whole', after.bars === 4 && after.notes === 0, JSON.stringify(after));
  } finally {
    await wd.quit();
    try { keeper.kill('SIGKILL'); } catch {}
    try { hum.kill('SIGKILL'); } catch {}
    try { bus.proc.kill('SIGTERM'); } catch {}
    pulse.stop();
    await sleep(300);
    try { home.remove(); } catch {}
  }
}
