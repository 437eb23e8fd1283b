// Files dragged from another program onto the window reach the page with
// their paths as "file-drop"; a drag that only passes over does not.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, pageShown, sleep, startProgram, tempHome, waitFor, WebDriver } from './lib.mjs';

function xdo(env, ...args) {
  execFileSync('xdotool', args.map(String), { env, stdio: 'ignore' });
}

// From the source's button, in small steps, along the given path of points.
// The pauses are a hand's pace: the source sends the target one position at a
// time and waits for its answer, and lets go only where the last one was
// answered; no sign of that answer reaches the test.
async function drag(env, path) {
  xdo(env, 'mousemove', 1500, 160);
  await sleep(300);
  xdo(env, 'mousedown', 1);
  for (const [x, y] of path) {
    xdo(env, 'mousemove', x, y);
    await sleep(60);
  }
  await sleep(300);
  xdo(env, 'mouseup', 1);
}

export default async function drops({ app, display, build }) {
  const home = tempHome();
  const env = { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
  const song = join(home.dir, 'Dropped Song.gp5');
  writeFileSync(song, 'x');
  const wd = await WebDriver.start(app, env);
  const source = startProgram(join(build, 'qv-drag-source'), [song], env);
  try {
    await pageShown(wd);
    await wd.exec(`window.__drops = []; window.__QUORVALIN__.listen('file-drop', (p) => window.__drops.push(p)); return 1`);
    const shown = await waitFor(() => { try { return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^drag source$'], { env }).length > 0; } catch { return false; } }, 30000, 50);
    check('the drag source shows its window', !!shown);

    const toWindow = [];
    for (let x = 1480; x >= 600; x -= 40) toWindow.push([x, 300]);
    // Over the window and back to the source: a hover, not a drop.
    await drag(env, [...toWindow, ...toWindow.slice().reverse(), [1500, 160]]);
    // no sign comes of a drop that does not happen: a drop would have reached the page by now
    await sleep(800);
    const hovered = await wd.exec('return window.__drops.length');
    check('a drag that only passes over the window is no drop', hovered === 0, String(hovered));

    await drag(env, toWindow);
    const dropped = await waitFor(() => wd.exec('return window.__drops.length ? window.__drops : null'), 5000);
    check('a drop reaches the page with its paths', JSON.stringify(dropped) === JSON.stringify([{ paths: [song] }]),
      JSON.stringify(dropped));
    const href = await wd.exec('return location.href');
    check('a drop does not navigate the view', href === 'quorvalin://localhost/index.html', href);
  } finally {
    source.proc.kill('SIGKILL');
    await wd.quit();
    home.remove();
  }
}
