// @vitest-environment happy-dom
// Every file of the test corpus: opened as the user opens it, saved as .gp,
// reopened, and compared track by track, bar by bar, note by note.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Score } from '../editor/model';
import { editorDoc } from '../editor/editorDoc';
import { corpusBytes, corpusDir, corpusScores } from '../testing/editorTesting';
import { appState } from '../base/store';
import { audioTrackBytes } from '../sound/audioTrackState';
import { fake } from '../testing/fakeServices';
import { openBytes, openFile, saveDocument } from './scoreFiles';

// a hang guard only: the largest files' save and reopen took 73 s on a busy machine
vi.setConfig({ testTimeout: 300000 });
vi.mock('../base/bridge', async () => (await import('../testing/fakeServices')).bridge);
vi.mock('../base/host', async () => (await import('../testing/fakeServices')).host);
vi.mock('../base/services/fs', async () => (await import('../testing/fakeServices')).fs);
vi.mock('../base/services/path', async () => (await import('../testing/fakeServices')).path);

/** Per track: the number of bars and of notes in each bar, over every voice. */
function shape(score: Score): string[] {
  return score.tracks.map(
    (t) =>
      `${t.name}|${t.staves[0].bars.length}|` +
      t.staves[0].bars.map((b) => b.voices.reduce((n, v) => n + v.beats.reduce((m, bt) => m + bt.notes.length, 0), 0)).join(','),
  );
}

/** Every bent note as "track/bar/voice/beat/string" and its number of points. */
function bendsOf(score: Score): [string, number][] {
  const out: [string, number][] = [];
  score.tracks.forEach((t, ti) =>
    t.staves[0].bars.forEach((b, bi) =>
      b.voices.forEach((v, vi) =>
        v.beats.forEach((bt, i) => {
          for (const n of bt.notes) if (n.hasBend) out.push([`${ti}/${bi}/${vi}/${i}/${n.string}`, n.bendPoints!.length]);
        }),
      ),
    ),
  );
  return out;
}

const scores = corpusScores();
const midis = readdirSync(join(corpusDir, 'midi')).filter((f) => /\.midi?$/i.test(f)).map((f) => `midi/${f}`);

beforeAll(() => {
  fake.reset();
  fake.inHost = true;
});

describe('the corpus opened, saved as .gp and reopened', () => {
  it('has files of every readable kind', () => {
    expect(scores.length).toBeGreaterThan(100);
    expect(midis.length).toBeGreaterThan(4);
  });

  it.each([...scores, ...midis])('%s', async (path) => {
    fake.errors = [];
    const name = path.split('/').pop()!;
    const data = corpusBytes(path);
    await openFile({ name, path: `/corpus/${path}`, data });
    expect(fake.errors).toEqual([]);
    const score = editorDoc.score;
    expect(appState().message).toBe(`Opened ${name}: ${score.tracks.length} tracks, ${score.masterBars.length} bars`);
    const before = shape(score);
    const longBends = bendsOf(score).filter(([, points]) => points > 4).length;
    const audio = audioTrackBytes();
    const target = `/saved/${name}.gp`;
    fake.saveDialog.push(target);
    await saveDocument(true);
    expect(fake.errors).toEqual([]);
    // a bend of more points than the file holds is saved with four, and the status line says so
    const said = appState().message;
    if (longBends === 0) expect(said).toBe(`Saved ${name}.gp`);
    else {
      expect(said.startsWith(`Saved ${name}.gp. `)).toBe(true);
      expect(said.slice(`Saved ${name}.gp. `.length)).toMatch(
        longBends === 1
          ? /^The bend on bar \d+ has more points than a \.gp file keeps; it was saved with 4\.$/
          : /^The bends on bars? [\d, ]+( and \d+( more)?)? have more points than a \.gp file keeps; they were saved with 4\.$/,
      );
    }
    const back = openBytes(`${name}.gp`, fake.disk.get(target)!);
    expect(back.masterBars.length).toBe(score.masterBars.length);
    expect(shape(back)).toEqual(before);
    // every bend reopens as a bend
    expect(bendsOf(back).map(([id]) => id)).toEqual(bendsOf(score).map(([id]) => id));
    if (audio) expect(back.backingTrack?.rawAudioFile).toEqual(audio);
    else expect(back.backingTrack?.rawAudioFile ?? null).toBeNull();
  });
});
