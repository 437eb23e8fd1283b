// The built page in a real browser: it loads, the notation engine draws the
// new score with its music font, and nothing of the host is assumed.
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { serve } from './server.mjs';
import { launch } from './browser.mjs';
import { scoreViewTests } from './scoreview.mjs';
import { fullSongShots } from './shots.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const runDir = join(here, '.run');
let passed = 0, failed = 0;
function check(name, ok, detail = '') {
  if (ok) passed++; else failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ': ' + detail : ''}`);
}

const server = await serve(join(here, '..', 'dist'));
const browser = await launch(runDir);
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  await page.waitForSelector('body[data-rendered="true"]', { timeout: 30000 });
  const facts = await page.evaluate(() => ({
    title: document.title,
    inHost: '__QUORVALIN__' in window,
    svgs: document.querySelectorAll('.score-view svg').length,
    text: document.querySelector('.score-view')?.textContent ?? '',
  }));
  check('title', facts.title === 'Quorvalin', facts.title);
  check('no host object in a browser', !facts.inHost);
  check('engine drew the score', facts.svgs > 0, `${facts.svgs} svg parts`);
  check('a tablature with tempo 120 drawn', facts.text.includes('120'), facts.text.slice(0, 80));
  const ready = await page.waitForSelector('body[data-player-ready="true"]', { timeout: 30000 }).then(() => true, () => false);
  check('the player loaded the SoundFont in its worker', ready);
  check('no page errors', errors.length === 0, errors.join('; '));
  await page.screenshot({ path: join(runDir, 'browser.png') });

  const view = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const viewErrors = [];
  view.on('pageerror', (e) => viewErrors.push(String(e)));
  await scoreViewTests(view, `http://127.0.0.1:${server.address().port}/index.html`, check,
    join(here, '..', '..', 'tests', 'corpus'), (p) => fullSongShots(p, runDir));
  check('no page errors in the score view tests', viewErrors.length === 0, viewErrors.join('; '));
} finally {
  await browser.close();
  server.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
