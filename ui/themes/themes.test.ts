// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { applyTheme, findTheme, glassTints, hexToRgb, THEME_FADE_MS, themeFor, themes, tintGlass } from './themes';

const HEX6 = /^#[0-9a-f]{6}$/;

describe('themes', () => {
  it('lists the ten themes in order, every text colour six-digit hex', () => {
    expect(themes.map((t) => t.id)).toEqual(['quorvalin', 'bubble', 'neon', 'neon-sheet', 'pixel', 'rack', 'slate', 'glacier', 'vinyl', 'ink']);
    for (const t of themes) {
      expect(t.ui.text).toMatch(HEX6);
      expect(Object.keys(t.ui)).toHaveLength(12);
      expect(Object.keys(t.score)).toHaveLength(7);
    }
    expect(findTheme('neon').ui).toEqual(findTheme('neon-sheet').ui);
    expect(findTheme('neon').score).not.toEqual(findTheme('neon-sheet').score);
    expect(findTheme('neon-sheet').name).toBe('Neon Arcade \u00b7 White Sheet');
    expect(glassTints.map((g) => g.label)).toEqual(['Ice', 'Aurora', 'Rose', 'Mint', 'Amber', 'Graphite', 'Snow']);
  });

  it('an unknown id is the house theme; a forced id wins, even empty or unknown', () => {
    expect(findTheme('nope').id).toBe('quorvalin');
    expect(themeFor('ink', null).id).toBe('ink');
    expect(themeFor('ink', 'rack').id).toBe('rack');
    expect(themeFor('ink', '').id).toBe('quorvalin');
    expect(themeFor('ink', 'nope').id).toBe('quorvalin');
  });
});

describe('tintGlass', () => {
  const glacier = findTheme('glacier');

  it('a light tint recolours eight keys', () => {
    const t = tintGlass(glacier, '#e8eef5');
    expect(t.ui).toEqual({
      ...glacier.ui,
      panel: 'rgba(232,238,245,0.62)', solid: '#e8eef5', panel2: 'rgba(255,255,255,0.55)', line: 'rgba(0,0,0,0.12)',
      text: '#10202f', muted: '#4a5d70', accent: '#0a84ff', accentText: '#ffffff',
    });
    expect(t.score).toEqual(glacier.score);
    expect(glacier.ui.panel).toBe('rgba(20,40,60,0.45)');
  });

  it('a dark tint keeps the text and accent colours', () => {
    const t = tintGlass(glacier, '#14283c');
    expect(t.ui.panel).toBe('rgba(20,40,60,0.5)');
    expect(t.ui.text).toBe(glacier.ui.text);
    expect(t.ui.accent).toBe(glacier.ui.accent);
  });

  it.each([[null], [''], ['red'], ['#fff'], ['#12345g'], ['#1234567'], ['#e8eef5;color:red'], ['javascript:x']])(
    'ignores %j, which is not #rrggbb', (tint) => {
      expect(tintGlass(glacier, tint as string | null)).toBe(glacier);
    });

  it('tints only glacier', () => {
    const bubble = findTheme('bubble');
    expect(tintGlass(bubble, '#e8eef5')).toBe(bubble);
    expect(hexToRgb('#0a84ff')).toEqual([10, 132, 255]);
  });
});

describe('applyTheme', () => {
  it('writes the house theme with its density and font', () => {
    const el = document.createElement('div');
    applyTheme(findTheme('quorvalin'), el);
    expect(el.getAttribute('data-theme')).toBe('quorvalin');
    expect(el.style.getPropertyValue('--font-size')).toBe('13px');
    expect(el.style.getPropertyValue('--control')).toBe('30px');
    expect(el.style.getPropertyValue('--accent-soft')).toBe('color-mix(in srgb, #e8a33d 22%, transparent)');
    expect(el.style.getPropertyValue('--font')).toContain('IBM Plex Sans');
    expect(el.style.colorScheme).toBe('dark');
  });

  it('a later theme overwrites every property and attribute', () => {
    const a = document.createElement('div');
    applyTheme(findTheme('glacier'), a);
    applyTheme(findTheme('rack'), a);
    const b = document.createElement('div');
    applyTheme(findTheme('rack'), b);
    expect(a.getAttribute('style')).toBe(b.getAttribute('style'));
    for (const attr of ['data-theme', 'data-density', 'data-toolbar', 'data-buttons', 'data-font', 'data-glass']) {
      expect(a.getAttribute(attr)).toBe(b.getAttribute(attr));
    }
    expect(a.getAttribute('data-glass')).toBe('false');
    expect(a.getAttribute('data-toolbar')).toBe('left');
    expect(a.style.getPropertyValue('--control')).toBe('24px');
    expect(a.style.getPropertyValue('--warn')).toBe('');
  });

  it('defaults to the document element', () => {
    applyTheme(findTheme('ink'));
    expect(document.documentElement.dataset.theme).toBe('ink');
    expect(document.documentElement.style.colorScheme).toBe('light');
  });
});

describe('the fade of a theme change', () => {
  it('runs for a change only, and ends after its time however often the theme changes', () => {
    vi.useFakeTimers();
    try {
      const el = document.createElement('div');
      applyTheme(findTheme('quorvalin'), el);
      expect(el.hasAttribute('data-theme-changing')).toBe(false);
      applyTheme(findTheme('ink'), el);
      expect(el.hasAttribute('data-theme-changing')).toBe(true);
      vi.advanceTimersByTime(THEME_FADE_MS - 100);
      // a second change in the fade starts it again
      applyTheme(findTheme('glacier'), el);
      vi.advanceTimersByTime(THEME_FADE_MS - 1);
      expect(el.hasAttribute('data-theme-changing')).toBe(true);
      vi.advanceTimersByTime(1);
      expect(el.hasAttribute('data-theme-changing')).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});
