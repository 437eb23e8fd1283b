// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterFrame } from '../testing/frameTesting';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { editorDoc } from '../editor/editorDoc';
import { linkedTex } from '../testing/opsTestKit';
import { newScore, newScoreFor } from '../editor/scoreParts';
import { setFret } from '../editor/noteOps';
import { inputStore } from '../guitar/stores';
import { StatusBar, quarters, titleText } from './StatusBar';
import { appState, appStore, playheadStore } from '../base/store';

let host: HTMLElement;
const seg = (cls: string) => host.querySelector(`.statusbar .${cls}`);
const texts = () => [...host.querySelectorAll('.statusbar > *')].map((e) => e.textContent);

beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
  appStore.setState({ fileName: 'Untitled', filePath: null, message: '' });
  inputStore.setState({ recording: false });
  playheadStore.setState({ bar: null });
  editorDoc.load(newScore());
  act(() => render(<StatusBar />, host));
});
afterEach(() => act(() => render(null, host)));

describe('status bar', () => {
  it('titles the window with the file name and its modified mark, through edit, undo and a new name', () => {
    expect(document.title).toBe('Untitled — Quorvalin');
    act(() => void editorDoc.run(setFret(5)));
    expect(document.title).toBe('Untitled ● — Quorvalin');
    act(() => editorDoc.undo());
    expect(document.title).toBe('Untitled — Quorvalin');
    act(() => appState().setFile('riff.gp', '/home/me/riff.gp'));
    act(() => void editorDoc.run(setFret(7)));
    expect(document.title).toBe('riff.gp ● — Quorvalin');
  });

  it('reads a new score as the defaults', () => {
    expect(texts()).toEqual(['Untitled', 'Bar 1 / 4 · Beat 1 · String 1', 'Track 1', '0 / 4', '']);
    expect(seg('fill')!.className).toBe('seg fill empty');
    expect(seg('fill')!.getAttribute('title')).toBe('Empty bar (quarters)');
    expect(seg('dirty')).toBeNull();
  });

  it.each([
    ['one quarter in 4/4', ':4 5.1', '1 / 4', 'short', 'Bar too short (quarters)', '25%'],
    ['four quarters', ':4 5.1 5.1 5.1 5.1', '4 / 4', 'full', 'Bar complete (quarters)', '100%'],
    ['a whole note in 3/4', '\\ts 3 4 :1 5.1', '4 / 3', 'over', 'Bar too long (quarters)', '100%'],
    ['three triplet eighths', ':8 5.1{tu 3} 5.1{tu 3} 5.1{tu 3}', '1 / 4', 'short', 'Bar too short (quarters)', '25%'],
    ['one triplet eighth', ':8 5.1{tu 3}', '0.33 / 4', 'short', 'Bar too short (quarters)', '8.33%'],
    ['an eighth in 6/8', '\\ts 6 8 :8 5.1', '0.5 / 3', 'short', 'Bar too short (quarters)', '16.67%'],
  ])('%s reads %s', (_what, source, reading, fill, title, width) => {
    act(() => editorDoc.load(linkedTex(source)));
    const el = seg('fill')!;
    expect(el.textContent).toBe(reading);
    expect(el.classList.contains(fill)).toBe(true);
    expect(el.getAttribute('title')).toBe(title);
    expect(parseFloat((el.querySelector('.meter-value') as HTMLElement).style.width)).toBeCloseTo(parseFloat(width), 2);
  });

  it('writes quarters with at most two decimals', () => {
    expect([3840, 3360, 320, 0, 1440].map(quarters)).toEqual(['4', '3.5', '0.33', '0', '1.5']);
  });

  it('counts strings from the top, drum lines as they are, and names tracks that have their own name', () => {
    const band = newScoreFor('band');
    band.tracks[1].name = 'Track 2';
    act(() => editorDoc.load(band));
    afterFrame(() => editorDoc.setCursor({ ...editorDoc.cursor, string: 1 }));
    expect(seg('position')!.textContent).toBe('Bar 1 / 4 · Beat 1 · String 6');
    act(() => editorDoc.gotoTrack(1));
    expect(seg('track')!.textContent).toBe('Track 2');
    const drums = band.tracks.findIndex((t) => t.staves[0].isPercussion);
    act(() => editorDoc.gotoTrack(drums));
    expect(seg('position')!.textContent).toBe(`Bar 1 / 4 · Beat 1 · Line ${editorDoc.cursor.string}`);
    act(() => editorDoc.gotoTrack(0));
    expect(seg('track')!.textContent).toBe(`Track 1 · ${band.tracks[0].name}`);
    band.tracks[0].staves[0].stringTuning.tunings = [];
    afterFrame(() => editorDoc.setCursor({ ...editorDoc.cursor, beat: 0 }));
    expect(seg('position')!.textContent).toBe('Bar 1 / 4 · Beat 1');
  });

  it.each([
    ['Song', '', 'Song.gp', null],
    ['Song', 'Band', 'Song.gp', 'Song - Band'],
    ['', 'Band', 'Untitled', 'Band'],
    ['', '', 'x.gp', null],
    ['Song.v2', '', 'Song.v2.gp', null],
  ])('title %j and artist %j beside %s show %j', (title, artist, file, shown) => {
    expect(titleText(title, artist, file)).toBe(shown);
  });

  it('shows the title segment and the file path as hover text', () => {
    const score = newScore();
    score.title = 'Blues';
    score.artist = 'Me';
    act(() => {
      editorDoc.load(score);
      appState().setFile('blues.gp', '/home/u/blues.gp');
    });
    expect(seg('title')!.textContent).toBe('Blues - Me');
    expect(seg('file')!.getAttribute('title')).toBe('/home/u/blues.gp');
  });

  it('shows the unsaved dot after an edit and drops it after saving', () => {
    act(() => void editorDoc.run(setFret(3)));
    expect(seg('dirty')!.getAttribute('title')).toBe('Unsaved changes');
    act(() => editorDoc.markSaved());
    expect(seg('dirty')).toBeNull();
  });

  it('shows the take with the play head bar, or the cursor bar before it has one', () => {
    act(() => {
      editorDoc.gotoBar(2);
      inputStore.setState({ recording: true });
    });
    expect(seg('rec')!.textContent).toBe('● REC · Bar 3');
    act(() => playheadStore.getState().set(4, []));
    expect(seg('rec')!.textContent).toBe('● REC · Bar 5');
    act(() => inputStore.setState({ recording: false }));
    expect(seg('rec')).toBeNull();
  });

  it('carries the status line', () => {
    act(() => appState().say('Put the cursor on a note first.'));
    expect(seg('message')!.textContent).toBe('Put the cursor on a note first.');
  });
});
