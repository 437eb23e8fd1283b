// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { findTheme, themes } from '../themes/themes';
import { ThemePreview, mockCellFill, mockFretAt } from './ThemePages';

let host: HTMLElement;
const root = document.documentElement;
const prop = (name: string) => root.style.getPropertyValue(name);

beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
  history.replaceState(null, '', '/index.html');
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

describe('theme preview', () => {
  it.each(themes.map((t) => [t.id]))('%s: wears the theme and draws its mock in the theme colours', (id) => {
    const theme = findTheme(id);
    act(() => render(<ThemePreview id={id} />, host));
    expect(root.dataset.theme).toBe(id);
    expect(prop('--accent')).toBe(theme.ui.accent);
    expect([...host.querySelectorAll('.menu-title')].map((e) => e.textContent)).toEqual(['File', 'Edit', 'Track', 'Bar', 'Note', 'Sound']);
    expect([...host.querySelectorAll('.toolbar .group')].map((g) => g.querySelectorAll('.tb').length)).toEqual([2, 5, 2]);
    expect([...host.querySelectorAll('.tb.on')].map((b) => b.textContent)).toEqual(['8', '']);
    const lines = [...host.querySelectorAll('svg.preview-tab line')];
    expect(lines.filter((l) => l.getAttribute('stroke') === theme.score.staff).length).toBeGreaterThanOrEqual(6);
    expect([...host.querySelectorAll('svg.preview-tab text')].map((t) => t.textContent).join(' ')).toBe('3 5 5 3 7 5 3 0');
    expect((host.querySelector('.score-host') as HTMLElement).style.background).toBeTruthy();
    expect(host.querySelectorAll('.g-cell').length).toBe(42);
    expect(host.querySelectorAll('.g-cell.cur').length).toBe(1);
  });

  it('an id that names no theme shows the house theme', () => {
    act(() => render(<ThemePreview id="nope" />, host));
    expect(root.dataset.theme).toBe('quorvalin');
  });

  it('a light tint recolours glacier\'s panels and text but not its drawing; on other themes it does nothing', () => {
    history.replaceState(null, '', '/index.html?preview=glacier&tint=%23e8eef5');
    act(() => render(<ThemePreview id="glacier" />, host));
    expect(prop('--panel')).toBe('rgba(232,238,245,0.62)');
    expect(prop('--text')).toBe('#10202f');
    expect(prop('--accent')).toBe('#0a84ff');
    const glacier = findTheme('glacier');
    const cell = host.querySelectorAll<HTMLElement>('.global-row')[0].children[1] as HTMLElement;
    expect(cell.style.background).toBe(glacier.ui.accent);
    act(() => render(<ThemePreview id="ink" />, host));
    expect(prop('--panel')).toBe(findTheme('ink').ui.panel);
    expect(prop('--text')).toBe(findTheme('ink').ui.text);
  });

  it('places the frets and fills the overview by the pattern', () => {
    expect([1, 2, 3, 4, 8].map((t) => mockFretAt(t))).toEqual([
      { x: 92, y: 68 }, { x: 154, y: 26 }, { x: 216, y: 68 }, { x: 278, y: 26 }, { x: 526, y: 26 },
    ]);
    const ui = { accent: 'A', accent2: 'B', cursor: 'C' };
    expect(Array.from({ length: 8 }, (_, k) => mockCellFill(0, k, ui))).toEqual([null, 'A', 'A', 'A', null, 'A', 'A', 'A']);
    expect(Array.from({ length: 5 }, (_, k) => mockCellFill(1, k, ui))).toEqual(['B', 'B', 'B', null, 'B']);
    expect(Array.from({ length: 5 }, (_, k) => mockCellFill(2, k, ui))).toEqual(['C', 'C', null, 'C', 'C']);
  });
});
