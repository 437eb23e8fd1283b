// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { countInFrom, DetectionSection, LevelMeter, maxFretFrom, Tuner } from './GuitarInputDialog';
import { inputStore } from './stores';

let root: HTMLElement;
function show(node: preact.VNode) {
  root = document.createElement('div');
  document.body.appendChild(root);
  act(() => render(node, root));
  return root;
}
afterEach(() => {
  act(() => render(null, root));
  root.remove();
});

describe('the dialog parts', () => {
  it.each([
    [-120, '-∞ dB', '0%', false], [-3, '-3 dB', `${(69 / 72) * 100}%`, false], [-2, '-2 dB', `${(70 / 72) * 100}%`, true],
  ])('a level of %i dB', (db, tip, width, hot) => {
    const el = show(<LevelMeter db={db} gate={-50} />).querySelector('.gi-meter') as HTMLElement;
    expect(el.title).toBe(tip);
    expect((el.querySelector('.gi-fill') as HTMLElement).style.width).toBe(width);
    expect(el.classList.contains('hot')).toBe(hot);
  });

  it.each([
    [445, '+20 ct · 445.0 Hz', false], [441, '+4 ct · 441.0 Hz', true],
  ])('the tuner at %i Hz', (hz, text, ok) => {
    const el = show(<Tuner hz={hz} />).querySelector('.gi-tuner')!;
    expect(el.querySelector('small')!.textContent).toBe(text);
    expect(el.querySelector('b')!.textContent).toBe('A4');
    expect(el.classList.contains('ok')).toBe(ok);
  });

  it.each([['7.6', 8], ['40', 16], ['x', 0]])('count-in %s stores %i', (t, n) => expect(countInFrom(t)).toBe(n));
  it.each([['0', 22], ['3', 5], ['', 22], ['24', 24]])('highest fret %s stores %i', (t, n) => expect(maxFretFrom(t)).toBe(n));

  it('shows the newest 12 heard attacks and disables detection while recording', () => {
    const heard = Array.from({ length: 40 }, (_, i) => ({
      t: 40 - i, midi: 40, power: i === 0, clarity: 0.91, strength: 7.25, level: -20.4, verdict: 'note' as const,
    }));
    inputStore.setState({ heard, recording: true });
    const el = show(<DetectionSection live />);
    const rows = el.querySelectorAll('.gi-h');
    expect(rows).toHaveLength(12);
    expect([...rows[0].children].map((c) => c.textContent)).toEqual(['E5', 'attack 7.3 dB', 'clarity 91%', '-20 dB', 'note']);
    expect([...el.querySelectorAll('input[type=range]')].every((i) => (i as HTMLInputElement).disabled)).toBe(true);
    expect((el.querySelector('.gi-check button') as HTMLButtonElement).disabled).toBe(true);
    inputStore.setState({ heard: [], recording: false });
  });
});
