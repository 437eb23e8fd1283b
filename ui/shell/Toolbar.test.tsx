// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterFrame } from '../testing/frameTesting';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { model } from '@coderline/alphatab';
import { editorDoc } from '../editor/editorDoc';
import { linkedTex } from '../testing/opsTestKit';
import { newScore } from '../editor/scoreParts';
import { RECENT_KEY, addRecent } from '../files/recent';
import { inputStore } from '../guitar/stores';
import { audioTrackStore } from '../sound/audioTrackState';
import { handleKeyDown } from './keys';
import { appStore, appState, defaultPlayer, defaultView } from '../base/store';
import { CommandButton, Toolbar, icons } from './Toolbar';

const opened = vi.hoisted(() => [] as string[]);
vi.mock(import('../files/flows'), async (original) => ({
  ...(await original()),
  openFromPath: async (path: string) => {
    opened.push(path);
  },
}));

let host: HTMLElement;
const $ = (sel: string) => host.querySelector(sel) as HTMLElement | null;
const $$ = (sel: string) => [...host.querySelectorAll(sel)] as HTMLElement[];
const byCommand = (id: string) => $(`[data-command="${id}"]`)!;
const click = (el: Element) => act(() => (el as HTMLElement).click());
const drop = () => document.body.querySelector('.recent-drop') as HTMLElement | null;

beforeEach(() => {
  localStorage.clear();
  opened.length = 0;
  appStore.setState({ view: { ...defaultView }, player: { ...defaultPlayer }, dialog: null, message: '', start: false, menu: null });
  inputStore.setState({ recording: false });
  audioTrackStore.setState({ name: null, enabled: false });
  editorDoc.load(newScore());
  editorDoc.ctx.duration = model.Duration.Quarter;
  host = document.createElement('div');
  document.body.appendChild(host);
  act(() => render(<Toolbar />, host));
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

describe('the toolbar in a browser', () => {
  it('holds the six groups in order, the view group last', () => {
    expect($$('.toolbar > .group').map((g) => g.className)).toEqual([
      'group files', 'group history', 'group durations', 'group bar-group', 'group playback', 'group right',
    ]);
    expect(Object.keys(icons)).toHaveLength(29);
  });

  it.each([
    ['file.new', 'New', 'Ctrl+N'],
    ['file.open', 'Open', 'Ctrl+O'],
    ['edit.redo', 'Redo', 'Ctrl+Y'],
    ['note.dot', 'Dotted', 'Num *'],
    ['note.triplet', 'Triplet', '/'],
    ['marker.insert', 'Marker', 'Shift+Ins'],
    ['bar.first', 'Go to the first bar', 'Ctrl+Shift+←'],
    ['nav.trackEnd', 'Go to the end of the track', 'Ctrl+Shift+Home'],
    ['view.zoomOut', 'Zoom Out', 'Ctrl+−'],
    ['options.preferences', 'Preferences: themes, sound, display', 'F7'],
    ['sound.playRecording', 'Play along with a recording', ''],
  ])('%s carries the tooltip "%s" and the key cap "%s"', (id, tip, kbd) => {
    const b = byCommand(id);
    expect([b.dataset.tip, b.dataset.kbd, b.getAttribute('aria-label')]).toEqual([tip, kbd, tip]);
  });

  it('takes a command button\'s tooltip from the command\'s label without its ellipsis, or the id when unknown', () => {
    const box = document.createElement('div');
    act(() => render(<><CommandButton id="bar.tempo" label="t" /><CommandButton id="no.such" label="x" on={false} /></>, box));
    const [tempo, unknown] = [...box.querySelectorAll('button')];
    expect([tempo.dataset.tip, tempo.hasAttribute('aria-pressed')]).toEqual(['Tempo', false]);
    expect([unknown.dataset.tip, unknown.getAttribute('aria-pressed'), unknown.className]).toEqual(['no.such', 'false', 'tb']);
    act(() => render(null, box));
  });

  it('on an empty bar presses the entry duration and no Rest; "8" on a quarter is one undo step', () => {
    const pressed = () => $$('.tb.note.on').map((b) => b.textContent);
    expect(pressed()).toEqual(['4']);
    editorDoc.ctx.duration = model.Duration.Sixteenth;
    act(() => editorDoc.emit());
    expect(pressed()).toEqual(['16']);
    expect(byCommand('note.rest').className).toBe('tb');

    act(() => editorDoc.load(linkedTex(':4 3.3 3.3')));
    editorDoc.ctx.duration = model.Duration.Quarter;
    const undo = editorDoc.history.undoStack.length;
    click($$('.tb.note').find((b) => b.textContent === '8')!);
    const beat = editorDoc.score.tracks[0].staves[0].bars[0].voices[0].beats[0];
    expect([beat.duration, editorDoc.ctx.duration, editorDoc.history.undoStack.length - undo]).toEqual([model.Duration.Eighth, model.Duration.Eighth, 1]);
    expect(pressed()).toEqual(['8']);
    const eighth = $$('.tb.note').find((b) => b.textContent === '8')!;
    expect([eighth.dataset.tip, eighth.dataset.kbd, eighth.getAttribute('aria-label'), eighth.getAttribute('aria-pressed')])
      .toEqual(['Eighth note', '= / −', 'Eighth', 'true']);
  });

  it('presses dot, triplet and rest by the written beat', () => {
    act(() => editorDoc.load(linkedTex(':8 3.3{d} 3.3{tu 3} r')));
    const on = () => ['note.dot', 'note.triplet', 'note.rest'].map((id) => byCommand(id).classList.contains('on'));
    expect(on()).toEqual([true, false, false]);
    afterFrame(() => editorDoc.setCursor({ ...editorDoc.cursor, beat: 1 }));
    expect(on()).toEqual([false, true, false]);
    afterFrame(() => editorDoc.setCursor({ ...editorDoc.cursor, beat: 2 }));
    expect(on()).toEqual([false, false, true]);
  });

  it('shows the cursor bar: time, key, repeat count, endings and the tempo in force there', () => {
    const score = linkedTex('\\tempo 120 :4 1.1 | 2.1 | \\tempo 90 3.1 | 4.1');
    score.masterBars[2].repeatCount = 3;
    score.masterBars[2].alternateEndings = 0b101;
    act(() => editorDoc.load(score));
    const tempos = [0, 1, 2, 3].map((bar) => {
      afterFrame(() => editorDoc.setCursor({ ...editorDoc.cursor, bar }));
      return byCommand('bar.tempo').textContent;
    });
    expect(tempos).toEqual(['♩= 120', '♩= 120', '♩= 90', '♩= 90']);
    afterFrame(() => editorDoc.setCursor({ ...editorDoc.cursor, bar: 2 }));
    expect([byCommand('bar.timeSig').textContent, byCommand('bar.keySig').textContent]).toEqual(['4/4', 'C']);
    expect([byCommand('bar.repeatClose').querySelector('small')?.textContent, byCommand('bar.repeatClose').className]).toEqual(['×3', 'tb on']);
    expect([byCommand('bar.altEndings').querySelector('small')?.textContent, byCommand('bar.altEndings').className]).toEqual(['1,3', 'tb on']);
    afterFrame(() => editorDoc.setCursor({ ...editorDoc.cursor, bar: 1 }));
    expect(byCommand('bar.repeatClose').querySelector('small')).toBeNull();
    expect([byCommand('bar.altEndings').textContent, byCommand('bar.altEndings').className]).toEqual(['1', 'tb']);
  });

  it('binds the scrolling toggle to the other layout and reads the zoom', () => {
    const toggle = () => $('.scroll-toggle')!;
    expect([toggle().textContent, toggle().dataset.command]).toEqual(['⇅', 'view.horizontal']);
    click(toggle());
    expect(appState().view.layout).toBe('horizontal');
    expect([toggle().textContent, toggle().dataset.command]).toEqual(['⇆', 'view.vertical']);
    click(toggle());
    expect(appState().view.layout).toBe('page');
    act(() => appState().setView({ zoom: 0.9 }));
    expect($('.zoom')!.textContent).toBe('90%');
    click(byCommand('view.zoomIn'));
    expect($('.zoom')!.textContent).toBe('100%');
  });

  it('disables play until the sound is loaded and shows pause while playing', () => {
    const play = () => $('.tb.play') as HTMLButtonElement;
    expect([play().disabled, play().dataset.tip, play().dataset.kbd]).toEqual([true, 'Play', 'Space']);
    act(() => appState().setPlayer({ ready: true, playing: true }));
    expect([play().disabled, play().dataset.tip, play().className, play().querySelector('svg')!.dataset.icon]).toEqual([false, 'Pause', 'tb play on', 'pause']);
  });

  it('sets the play mode and the speed from their selects', () => {
    const mode = $('select.play-mode') as HTMLSelectElement;
    expect([...mode.options].map((o) => `${o.value}:${o.text}`)).toEqual(['cursor:From cursor', 'start:From start', 'bar:Current bar']);
    mode.value = 'bar';
    act(() => void mode.dispatchEvent(new Event('change', { bubbles: true })));
    const speed = $('.speed select') as HTMLSelectElement;
    expect([...speed.options].map((o) => o.text)).toEqual(['0.25', '0.5', '0.75', '0.9', '1', '1.25', '1.5', '2']);
    speed.value = '0.75';
    act(() => void speed.dispatchEvent(new Event('change', { bubbles: true })));
    expect([appState().player.mode, appState().player.speed, speed.value]).toEqual(['bar', 0.75, '0.75']);
  });

  it('leaves out the output and the record controls; the recording button follows its store by itself', () => {
    expect([$('.output-select'), $('.count-in-select'), $('[data-command="sound.recordGuitar"]')]).toEqual([null, null, null]);
    const button = () => byCommand('sound.playRecording');
    act(() => audioTrackStore.setState({ name: 'take.wav', enabled: true }));
    expect([button().dataset.tip, button().className]).toEqual(['Playing the recording: take.wav', 'tb on']);
    act(() => audioTrackStore.setState({ enabled: false }));
    expect([button().dataset.tip, button().className]).toEqual(['Play the recording', 'tb']);
  });
});

describe('the recent drop-down', () => {
  const arrow = () => $('.split-arrow')!;

  it('lists the fifteen newest with their folders, then All recent files… and Clear list', () => {
    for (let i = 0; i < 17; i++) addRecent(`/Users/a/Tabs/song${i}.gp`);
    click(arrow());
    expect([arrow().className, arrow().getAttribute('aria-expanded'), arrow().getAttribute('aria-haspopup')]).toEqual(['tb split-arrow on', 'true', 'menu']);
    const items = [...drop()!.querySelectorAll('.recent-drop-item')] as HTMLElement[];
    expect(items).toHaveLength(15);
    expect([items[0].title, items[0].querySelector('.label')!.textContent, items[0].querySelector('.kbd')!.textContent])
      .toEqual(['/Users/a/Tabs/song16.gp', 'song16.gp', '/Users/a/Tabs']);
    expect(drop()!.querySelector('.context-title')!.textContent).toBe('Recent files');
    const rest = [...drop()!.querySelectorAll('.menu-item:not(.recent-drop-item)')].map((b) => [b.querySelector('.label')!.textContent, b.querySelector('.kbd')!.textContent]);
    expect(rest).toEqual([['All recent files…', 'Ctrl+Shift+O'], ['Clear list', '']]);
    click(items[2]);
    expect([opened, drop()]).toEqual([['/Users/a/Tabs/song14.gp'], null]);
  });

  it('with no entries says so for a browser and offers no Clear list', () => {
    click(arrow());
    expect([...drop()!.querySelectorAll('.context-title')].map((t) => t.textContent)).toEqual(['Recent files fill up in the desktop app.']);
    expect([...drop()!.querySelectorAll('.menu-item')].map((b) => b.querySelector('.label')!.textContent)).toEqual(['All recent files…']);
    click(drop()!.querySelector('.menu-item')!);
    expect([drop(), appState().dialog]).toEqual([null, 'recent']);
  });

  it('clears the list, and redraws when the list changes while open', () => {
    addRecent('/a/one.gp');
    click(arrow());
    act(() => addRecent('/b/two.gp'));
    expect([...drop()!.querySelectorAll('.recent-drop-item .label')].map((l) => l.textContent)).toEqual(['two.gp', 'one.gp']);
    click([...drop()!.querySelectorAll('.menu-item')].find((b) => b.textContent!.includes('Clear list'))!);
    expect([drop(), localStorage.getItem(RECENT_KEY)]).toEqual([null, null]);
  });

  it('closes on Escape before the key dispatcher sees it, so a selection stays', () => {
    act(() => editorDoc.load(linkedTex(':4 1.1 2.1 | 3.1')));
    editorDoc.extendTo({ ...editorDoc.cursor, bar: 1 });
    const keys = (e: KeyboardEvent) => handleKeyDown(e);
    window.addEventListener('keydown', keys);
    try {
      click(arrow());
      act(() => void document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true })));
      expect([drop(), editorDoc.selection !== null]).toEqual([null, true]);
      // with the drop-down closed the same key reaches the dispatcher
      act(() => void document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true })));
      expect(editorDoc.selection).toBeNull();
    } finally {
      window.removeEventListener('keydown', keys);
    }
  });

  it('stays open on a press inside the split, closes on a press elsewhere and on a second arrow click', () => {
    click(arrow());
    act(() => void byCommand('file.open').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    act(() => void drop()!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(drop()).not.toBeNull();
    act(() => void document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(drop()).toBeNull();
    click(arrow());
    click(arrow());
    expect([drop(), arrow().getAttribute('aria-expanded')]).toEqual([null, 'false']);
  });

  it.each([
    ['top', 'top'],
    ['bottom', 'bottom'],
  ])('with the toolbar at the %s it is placed by its %s edge', (side, edge) => {
    document.documentElement.dataset.toolbar = side;
    try {
      click(arrow());
      const style = drop()!.style;
      expect(edge === 'top' ? style.top.endsWith('px') && style.bottom === '' : style.bottom.endsWith('px') && style.top === 'auto').toBe(true);
    } finally {
      delete document.documentElement.dataset.toolbar;
    }
  });
});
