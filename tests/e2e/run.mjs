// The real program under Xvfb: runs every end-to-end group in turn.
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, startXvfb, stopAll, summary } from './lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.argv[2] ?? 'build');
const app = join(build, 'quorvalin');
const runDir = join(build, 'e2e');
mkdirSync(runDir, { recursive: true });

const all = [
  'foundation.mjs', 'shell.mjs', 'drops.mjs', 'hardening.mjs', 'score.mjs', 'files.mjs', 'keys.mjs', 'guitar.mjs', 'midi.mjs',
  'bardialogs.mjs',
  'prefsdialogs.mjs',
  'scoreDialogs.mjs',
  'startscreen.mjs',
  'barFxDialogs.mjs',
  'trackpanel.mjs',
  'keyflow.mjs',
  'print.mjs',
];
// further arguments (or QV_E2E_GROUPS, comma-separated) pick groups by name, for a quick run of one
const picked = process.argv.length > 3 ? process.argv.slice(3) : (process.env.QV_E2E_GROUPS ?? '').split(',').filter(Boolean);
const byName = all;
const groups = picked.length ? byName.filter((g) => picked.includes(g) || picked.includes(g.replace(/\.mjs$/, ''))) : all;
// --list: the group names, one a line, for a runner that runs them side by side
if (picked.includes('--list')) {
  console.log(all.map((g) => g.replace(/\.mjs$/, '')).join('\n'));
  process.exit(0);
}
if (picked.length && groups.length !== picked.length) {
  console.log(`unknown group among: ${picked.join(' ')}`);
  process.exit(2);
}
const { display } = await startXvfb();
for (const g of groups) {
  console.log(`-- ${g}`);
  try {
    const mod = await import(join(here, g));
    await mod.default({ app, display, runDir, build });
  } catch (e) {
    check(`${g} ran to its end`, false, e.stack ?? String(e));
  }
}
stopAll();
process.exit(summary() ? 0 : 1);
