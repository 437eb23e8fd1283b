// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const calls = vi.hoisted(() => [] as unknown[][]);
vi.mock('../files/flows', () => ({
  newDocumentFor: (...a: unknown[]) => calls.push(['new', ...a]),
  openWithDialog: () => calls.push(['open']),
  openFromPath: (p: string) => calls.push(['path', p]),
  createFromTemplate: (t: { name: string }, tempo: number) => calls.push(['template', t.name, tempo]),
}));

import { handleKeyDown } from './keys';
import { StartScreen } from './StartScreen';
import { appState, appStore } from '../base/store';
import { TEMPLATES_KEY } from '../files/templates';
import { RECENT_KEY } from '../files/recent';
import { TUNINGS_KEY } from '../panel/tunings';

let host: HTMLElement;
const $ = <T extends Element = HTMLElement>(sel: string) => host.querySelector<T & Element>(sel) as T | null;
const $$ = (sel: string) => [...host.querySelectorAll<HTMLElement>(sel)];
const texts = (sel: string) => $$(sel).map((e) => e.textContent);
const click = (el: Element | null) => act(() => (el as HTMLElement).click());
const tile = (title: string) => $$('.start-tile').find((t) => t.querySelector('.start-tile-title')?.textContent === title)!;
const choose = (select: HTMLSelectElement, value: string) =>
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });

const track = (name: string) => ({ name, percussion: false, tuning: [64, 59, 55, 50, 45, 40], capo: 0, program: 25, volume: 12, balance: 8 });
const templates = [
  { name: 'Trio', num: 3, den: 4, tempo: 0, tracks: [track('Lead'), track('Rhythm'), track('Bass')] },
  { name: 'Solo', num: 6, den: 8, tempo: 96, tracks: [track('Guitar')] },
];

function show(back = false) {
  act(() => appState().setStart(true, back));
}

beforeEach(() => {
  localStorage.clear();
  calls.length = 0;
  host = document.createElement('div');
  document.body.appendChild(host);
  appStore.setState({ start: false, startBack: false, dialog: null, menu: null });
  act(() => render(<StartScreen />, host));
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

describe('start screen', () => {
  it('renders nothing while start is off and hides by its skip button', () => {
    expect(host.innerHTML).toBe('');
    show();
    expect($('.start')!.getAttribute('role')).toBe('dialog');
    expect($('.start')!.getAttribute('aria-label')).toBe('Start');
    expect($('.start-skip')!.textContent).toBe('Blank tab Esc');
    click($('.start-skip'));
    expect(appState().start).toBe(false);
    expect(host.innerHTML).toBe('');
    show(true);
    expect($('.start-skip')!.textContent).toBe('Back to the tab Esc');
  });

  it('starts guitar, bass and band scores in the chosen tunings, saved ones included', () => {
    localStorage.setItem(TUNINGS_KEY, JSON.stringify([{ name: 'Drop B', tuning: [61, 56, 52, 47, 42, 35] }, { name: 'Piccolo bass', tuning: [48, 43, 38, 33] }]));
    show();
    const [guitar, bass] = $$('.start-tuning') as HTMLSelectElement[];
    expect(guitar.getAttribute('aria-label')).toBe('Guitar tuning');
    expect(bass.getAttribute('aria-label')).toBe('Bass tuning');
    expect(guitar.options.length).toBe(13);
    expect(guitar.querySelector('optgroup')!.label).toBe('Saved');
    expect([...bass.querySelectorAll('optgroup option')].map((o) => o.textContent)).toEqual(['Piccolo bass']);
    expect(tile('Guitar').querySelector('.start-tile-sub')!.textContent).toBe('Standard (E A D G B E)');

    click(tile('Guitar'));
    choose(guitar, 'saved:Drop B');
    expect(tile('Guitar').querySelector('.start-tile-sub')!.textContent).toBe('Drop B');
    click(tile('Guitar'));
    choose(bass, 'Bass 5 (B E A D G)');
    click(tile('Bass'));
    click(tile('Band'));
    click(tile('Open…'));
    expect(calls).toEqual([
      ['new', 'guitar', [64, 59, 55, 50, 45, 40]],
      ['new', 'guitar', [61, 56, 52, 47, 42, 35]],
      ['new', 'bass', [43, 38, 33, 28, 23]],
      ['new', 'band'],
      ['open'],
    ]);
    expect(tile('Open…').querySelector('.start-tile-sub')!.textContent).toBe('GP3-GP8, MusicXML, MIDI · Ctrl+O');
  });

  it('reads its choices and lists again at each showing', () => {
    show();
    choose($$('.start-tuning')[0] as HTMLSelectElement, 'Guitar DADGAD');
    expect($('.start-mine')).toBeNull();
    act(() => appState().setStart(false));
    localStorage.setItem(TEMPLATES_KEY, JSON.stringify(templates));
    show();
    expect(($$('.start-tuning')[0] as HTMLSelectElement).value).toBe('Guitar standard (E A D G B E)');
    expect(texts('.start-mine .start-tile-title')).toEqual(['Trio', 'Solo']);
  });

  it('shows templates with their counts, and removing the last one drops the heading', () => {
    localStorage.setItem(TEMPLATES_KEY, JSON.stringify(templates));
    show();
    expect(texts('.start-mine .start-tile-sub')).toEqual(['3 instruments · 3/4', '1 instrument · 6/8']);
    expect($('.start-mine .start-tile')!.dataset.tip).toBe('Lead, Rhythm, Bass');
    expect(texts('.start-h')).toEqual(['New', 'Your templates', 'Recent']);
    click($('[aria-label="Remove template Trio"]'));
    expect(texts('.start-mine .start-tile-title')).toEqual(['Solo']);
    click($('[aria-label="Remove template Solo"]'));
    expect(texts('.start-h')).toEqual(['New', 'Recent']);
    expect(JSON.parse(localStorage.getItem(TEMPLATES_KEY)!)).toEqual([]);
  });

  it('the tempo form starts at the template tempo or 120, keeps what was typed after Cancel, and Escape closes only it', () => {
    localStorage.setItem(TEMPLATES_KEY, JSON.stringify(templates));
    show();
    click(tile('Trio'));
    const field = () => $<HTMLInputElement>('.start-tempo input')!;
    expect(field().value).toBe('120');
    expect(document.activeElement).toBe(field());
    act(() => {
      field().value = '1000';
      field().dispatchEvent(new Event('input', { bubbles: true }));
    });
    click([...$$('.start-tempo button')].find((b) => b.textContent === 'Cancel')!);
    expect($('.start-tempo')).toBeNull();
    click(tile('Trio'));
    expect(field().value).toBe('1000');

    // Escape on the form's own button: the form closes, the screen stays
    window.addEventListener('keydown', handleKeyDown);
    try {
      const cancel = [...$$('.start-tempo button')].find((b) => b.textContent === 'Cancel')!;
      act(() => {
        cancel.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }));
      });
      expect($('.start-tempo')).toBeNull();
      expect(appState().start).toBe(true);
      act(() => {
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }));
      });
      expect(appState().start).toBe(false);
    } finally {
      window.removeEventListener('keydown', handleKeyDown);
    }
    // hiding forgot the typed tempo
    show();
    click(tile('Trio'));
    expect(field().value).toBe('120');
    click(tile('Solo'));
    expect($$('.start-tempo input').map((i) => (i as HTMLInputElement).value)).toEqual(['120', '96']);
  });

  it('lists the six newest recent files with name, extension and day', () => {
    const now = Date.now();
    const entries = Array.from({ length: 8 }, (_, i) => ({ path: `/songs/s${i}.final.gp5`, name: `s${i}.final.gp5`, time: now - i * 86_400_000 }));
    localStorage.setItem(RECENT_KEY, JSON.stringify([...entries.slice(0, 3), '/old/bare', ...entries.slice(3)]));
    show();
    const rows = $$('.start-file');
    expect(rows.length).toBe(6);
    expect(rows.map((r) => [...r.children].map((c) => c.textContent))).toEqual([
      ['s0.final', 'gp5', 'Today'],
      ['s1.final', 'gp5', 'Yesterday'],
      ['s2.final', 'gp5', '2 days ago'],
      ['bare', '', ''],
      ['s3.final', 'gp5', '3 days ago'],
      ['s4.final', 'gp5', '4 days ago'],
    ]);
    expect(rows[3].dataset.tip).toBe('/old/bare');
    click(rows[1]);
    expect(calls).toEqual([['path', '/songs/s1.final.gp5']]);
  });

  it('shows the browser line when nothing is recent, also for unreadable storage', () => {
    localStorage.setItem(RECENT_KEY, '{not json');
    localStorage.setItem(TEMPLATES_KEY, '[[');
    show();
    expect($('.start-empty')!.textContent).toBe('Recent files fill up in the desktop app.');
    expect($('.start-mine')).toBeNull();
  });

  it('shows the key hints in order', () => {
    show();
    expect(texts('.start-key')).toEqual(['0-9 fret on the string', '= − note length', 'Space play', '? all shortcuts']);
  });
});
