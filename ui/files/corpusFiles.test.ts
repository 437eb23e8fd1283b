// @vitest-environment happy-dom
// Every file of the test corpus: opened as the user opens it, saved as .gp,
// reopened, and compared track by track, bar by bar, note by note.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Score } from '../editor/model';
import { editorDoc } from '../editor/editorDoc';
import { corpusBytes, corpusDir, corpusScores } from '../editor/testing';
import { appState } from '../frame/store';
import { audioTrackBytes } from '../sound/backingTrack';
import { fake } from './fakeServices';
import { openBytes, openFile, saveDocument } from './scoreFiles';

vi.setConfig({ testTimeout: 60000 });
vi.mock('./bridge', async () => (await import('./fakeServices')).bridge);
vi.mock('./host', async () => (await import('./fakeServices')).host);
vi.mock('./services/fs', async () => (await import('./fakeServices')).fs);
vi.mock('./services/path', async () => (await import('./fakeServices')).path);

/** Per track: the number of bars and of notes in each bar, over every voice. */
function shape(score: Score): string[] {
  return score.tracks.map(
    (t) =>
      `${t.name}|${t.staves[0].bars.length}|` +
      t.staves[0].bars.map((b) => b.voices.reduce((n, v) => n + v.beats.reduce((m, bt) => m + bt.notes.length, 0), 0)).join(','),
  );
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
    const audio = audioTrackBytes();
    const target = `/saved/${name}.gp`;
    fake.saveDialog.push(target);
    await saveDocument(true);
    expect(fake.errors).toEqual([]);
    expect(appState().message).toBe(`Saved ${name}.gp`);
    const back = openBytes(`${name}.gp`, fake.disk.get(target)!);
    expect(back.masterBars.length).toBe(score.masterBars.length);
    expect(shape(back)).toEqual(before);
    if (audio) expect(back.backingTrack?.rawAudioFile).toEqual(audio);
    else expect(back.backingTrack?.rawAudioFile ?? null).toBeNull();
  });
});
