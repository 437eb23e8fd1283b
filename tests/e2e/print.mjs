// The full song printed in the multitrack view through the host's print path,
// to a PDF file, read back with poppler's tools: whole systems on every page,
// a sane number of pages, no track name run into its tuning.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScore, check, startBus, tempHome, waitFor, WebDriver } from './lib.mjs';

export default async function print({ app, display, build }) {
  const home = tempHome();
  const env = { ...process.env, ...home.env, DISPLAY: display };
  const bus = await startBus(env);
  env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const pdf = join(home.dir, 'multitrack.pdf');
  const song = [...readFileSync(join(build, '..', 'tests', 'corpus', 'misc', 'full-song.gp5'))];
  const wd = await WebDriver.start(app, { ...env, QUORVALIN_TEST_PRINT_TO: pdf });
  try {
    const ready = await waitFor(() => wd.exec('return !!window.__quorvalinPage && !!document.querySelector(".score-wrap svg")'), 90000);
    check('the page is up in the window', !!ready);
    check('the full song opens', await openScore(wd, song, 120000));
    const tracks = await wd.exec(`const q = window.__quorvalinPage;
      q.appState().setView({ multitrack: true, standardNotation: true });
      q.printScore();
      return q.editorDoc.score.tracks.map((t) => t.shortName || t.name);`);
    const written = await waitFor(() => existsSync(pdf) && readFileSync(pdf).includes('%%EOF'), 240000, 500);
    check('the multitrack print becomes a PDF file', !!written);
    if (written) readPrint(pdf, tracks);
  } finally {
    await wd.quit();
  }
  home.remove();
}

/** The PDF's pages read back: whole systems, their number, the tuning block's boxes. */
function readPrint(pdf, tracks) {
  const pages = +(execFileSync('pdfinfo', [pdf]).toString().match(/^Pages:\s*(\d+)/m)?.[1] ?? 0);
  const words = execFileSync('pdftotext', ['-bbox', pdf, '-'], { maxBuffer: 1 << 28 }).toString().split('<page ').slice(1).map(pageWords);
  const cut = systemsPerPage(words, tracks.length);
  console.log(`${pages} pages, systems per page: ${cut.perPage.join(' ')}`);
  // the first page may hold only the title and the tunings when a system needs a whole page
  check('every printed page holds whole systems of all the tracks, none cut between pages',
    words.length === pages && cut.broken.length === 0 && cut.perPage.slice(1).every((n) => n >= 1), JSON.stringify(cut));
  const systems = cut.perPage.reduce((a, b) => a + b, 0);
  check('no more pages than systems, a title page aside', pages > 1 && pages <= systems + 1, `${pages} pages, ${systems} systems`);
  const overlaps = headerOverlaps(words[0]);
  check('on the first page the track names, tuning names and string rows do not overlap',
    overlaps.words > 20 && overlaps.pairs.length === 0, JSON.stringify(overlaps));
}

function pageWords(page) {
  return [...page.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map((m) => ({ x0: +m[1], y0: +m[2], x1: +m[3], y1: +m[4], s: m[5] }));
}

// The music font's clefs: each staff of a system starts with one; a tablature clef
// follows a track's standard clef.
const clefOf = (w) => {
  const c = w.s.codePointAt(0);
  return w.s.length === 1 && c >= 0xe050 && c <= 0xe07f ? c : null;
};
const tabClefs = new Set([0xe06d, 0xe06e]);

/**
 * The clefs of a page top down must be whole runs of one system's clefs, whose
 * standard staves are one a track: a system cut by a page break leaves a run
 * short on one page and its rest on the next.
 */
function systemsPerPage(pages, trackCount) {
  const runs = pages.map((words) => words.filter((w) => clefOf(w) !== null).sort((a, b) => a.y0 - b.y0).map(clefOf));
  const pattern = runs.find((r) => r.length > 0) ?? [];
  const standard = pattern.filter((c) => !tabClefs.has(c)).length;
  const perPage = [], broken = [];
  runs.forEach((run, i) => {
    const whole = standard === trackCount && run.length % pattern.length === 0 && run.every((c, k) => c === pattern[k % pattern.length]);
    if (!whole) broken.push({ page: i + 1, clefs: run.length, of: pattern.length });
    perPage.push(pattern.length ? Math.floor(run.length / pattern.length) : 0);
  });
  return { perPage, broken };
}

/** The texts of the tuning block on the first page, pairs of boxes that meet. */
function headerOverlaps(words) {
  // below the credits line, above the first staff
  const top = words.find((w) => w.s === 'Words')?.y1 ?? 0;
  const bottom = Math.min(...words.filter((w) => clefOf(w) !== null).map((w) => w.y0));
  const block = words.filter((w) => /[A-Za-z=]/.test(w.s) && w.y0 >= top && w.y1 < bottom);
  const pairs = [];
  for (let i = 0; i < block.length; i++) {
    for (let j = i + 1; j < block.length; j++) {
      const a = block[i], b = block[j];
      const w = Math.min(a.x1, b.x1) - Math.max(a.x0, b.x0), h = Math.min(a.y1, b.y1) - Math.max(a.y0, b.y0);
      if (w > 0.2 && h > 0.2) pairs.push(`${a.s} / ${b.s}: ${w.toFixed(1)} x ${h.toFixed(1)} pt`);
    }
  }
  return { words: block.length, pairs };
}
