// What the window benches run and print their figures with.
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

/** The build folder (the first argument), the program in it (or $APP), and the runs asked for ($RUNS). */
export const benchBuild = resolve(process.argv[2] ?? 'build');
export const benchApp = process.env.APP ? resolve(process.env.APP) : join(benchBuild, 'quorvalin');
export const benchRuns = (fallback = 5) => Number(process.env.RUNS ?? fallback);

/** The middle value (the lower of the two middle ones); NaN for none. */
export const median = (xs) => (xs.length ? [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)] : NaN);

/** The load averages over 1, 5 and 15 minutes, as the figures' context. */
export const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

/**
 * The program in a window of its own with a PulseAudio null sink, a private
 * bus and a home of its own; `stop` ends them all, the program first.
 */
export async function soundWindow(build = benchBuild) {
  const { sleep, startBus, startXvfb, stopAll, tempHome, WebDriver } = await import('../tests/e2e/lib.mjs');
  const { startPulse } = await import('../tests/e2e/pulse.mjs');
  const { display } = await startXvfb();
  const home = tempHome('qv-bench-');
  const pulse = await startPulse(home.dir, home.env.XDG_RUNTIME_DIR);
  const env = { ...process.env, ...home.env, DISPLAY: display };
  env.DBUS_SESSION_BUS_ADDRESS = (await startBus(env)).address;
  const wd = await WebDriver.start(join(build, 'quorvalin'), env);
  const stop = async () => {
    await wd.quit();
    await sleep(500);
    pulse.stop();
    stopAll();
    home.remove();
  };
  return { wd, env, home, pulse, stop };
}
