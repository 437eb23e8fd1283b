// A private PulseAudio server with one null sink, for tests that listen to
// what the program plays. Everything lives under the test's own runtime dir,
// so runs of other tests on this machine never meet it.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sleep, stopAtExit, waitFor } from './lib.mjs';

// runtime: the XDG_RUNTIME_DIR the program gets, so the server's socket lies
// where the web view's sandbox lets its sound through.
export async function startPulse(home, runtime) {
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const sink = 'qvtest';
  const config = join(home, 'default.pa');
  writeFileSync(config, [
    'load-module module-native-protocol-unix auth-anonymous=1',
    `load-module module-null-sink sink_name=${sink} rate=48000 channels=2`,
    `set-default-sink ${sink}`,
    `set-default-source ${sink}.monitor`,
    '',
  ].join('\n'));
  const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime };
  const server = stopAtExit(spawn('pulseaudio', ['--daemonize=no', '--system=false', '--exit-idle-time=-1', '-n', '-F', config,
    '--use-pid-file=no', '--log-target=stderr'], { env, stdio: ['ignore', 'ignore', process.env.QV_PULSE_LOG ? 'inherit' : 'ignore'] }));
  const up = await waitFor(() => spawnSync('pactl', ['info'], { env }).status === 0, 10000, 100);
  if (!up) {
    server.kill('SIGKILL');
    throw new Error('PulseAudio did not start');
  }
  // the idle null sink wakes only every ~2 s: one low-latency client keeps it
  // clocked, from the moment its recording comes in small pieces
  const keeper = stopAtExit(spawn('parec', ['--latency-msec=10', '--raw', '-d', `${sink}.monitor`], { env, stdio: ['ignore', 'pipe', 'ignore'] }));
  let pieces = 0;
  keeper.stdout.on('data', () => pieces++);
  if (!(await waitFor(() => pieces >= 5, 10000, 20))) console.log('note: the null sink is not clocked by its keeper after 10 s');
  return {
    env,
    sink,
    inputs: () => spawnSync('pactl', ['list', 'short', 'sink-inputs'], { env }).stdout.toString().trim(),
    // peak and RMS (of full scale) of the sink's monitor over a time
    async listen(ms) {
      const rec = spawn('parec', ['--latency-msec=20', '--raw', '--format=s16le', '--channels=2', '--rate=48000',
        '-d', `${sink}.monitor`], { env, stdio: ['ignore', 'pipe', 'ignore'] });
      const chunks = [];
      let closed = false;
      rec.stdout.on('data', (d) => chunks.push(d));
      rec.stdout.on('close', () => { closed = true; });
      // the span listened to
      await sleep(ms);
      rec.kill('SIGTERM');
      await waitFor(() => closed, 5000, 10);
      const buf = Buffer.concat(chunks);
      let peak = 0, sum = 0;
      const n = Math.floor(buf.length / 2);
      for (let i = 0; i < n; i++) {
        const v = buf.readInt16LE(i * 2) / 32768;
        peak = Math.max(peak, Math.abs(v));
        sum += v * v;
      }
      return { samples: n, peak, rms: n ? Math.sqrt(sum / n) : 0 };
    },
    // resolves once both have ended
    stop() {
      for (const p of [keeper, server]) { try { p.kill('SIGKILL'); } catch {} }
      return waitFor(() => [keeper, server].every((p) => p.exitCode !== null || p.signalCode !== null), 10000, 20);
    },
  };
}
