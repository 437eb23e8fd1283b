// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TooltipLayer } from './TooltipLayer';
import { nudgeInside, tipAnchor, tipSide, tooltipDelay } from '../base/tooltip';

describe('placement', () => {
  const box = { left: 100, top: 200, right: 140, bottom: 230 };
  it.each([
    ['a button of a left toolbar opens to the right', box, true, 900, 'right', { x: 148, y: 215 }],
    ['room below', box, false, 900, 'below', { x: 120, y: 238 }],
    ['exactly 40 left below', box, false, 270, 'below', { x: 120, y: 238 }],
    ['less than 40 left below', box, false, 269, 'above', { x: 120, y: 192 }],
    ['a left toolbar wins near the bottom too', box, true, 240, 'right', { x: 148, y: 215 }],
  ] as const)('%s', (_, b, left, height, side, anchor) => {
    expect(tipSide(b, left, height)).toBe(side);
    expect(tipAnchor(b, side)).toEqual(anchor);
  });
});

describe('kept inside the window', () => {
  it.each([
    ['inside', { left: 10, top: 10, right: 110, bottom: 30 }, { dx: 0, dy: 0 }],
    ['off the left edge', { left: -39, top: 74, right: 98, bottom: 100 }, { dx: 43, dy: 0 }],
    ['off the right edge', { left: 900, top: 74, right: 1010, bottom: 100 }, { dx: -14, dy: 0 }],
    ['off the top', { left: 10, top: -5, right: 110, bottom: 20 }, { dx: 0, dy: 9 }],
    ['off the bottom', { left: 10, top: 590, right: 110, bottom: 610 }, { dx: 0, dy: -14 }],
    ['wider than the window keeps its left edge', { left: -10, top: 10, right: 1100, bottom: 30 }, { dx: 14, dy: 0 }],
  ])('%s', (_, box, nudge) => {
    expect(nudgeInside(box, 1000, 600)).toEqual(nudge);
  });
});

describe('the layer', () => {
  let host: HTMLElement;
  let a: HTMLElement;
  let b: HTMLElement;
  const tip = () => document.querySelector('.tooltip');
  const over = (el: Element) => act(() => void el.dispatchEvent(new Event('pointerover', { bubbles: true })));
  const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

  beforeEach(() => {
    vi.useFakeTimers();
    host = document.createElement('div');
    host.innerHTML =
      '<div class="toolbar"><button id="a" data-tip="Play" data-kbd="Space"><span id="inner">▶</span></button></div>' +
      '<button id="b" data-tip="Zoom In">+</button><div id="plain">x</div>';
    document.body.appendChild(host);
    a = host.querySelector('#a')!;
    b = host.querySelector('#b')!;
    act(() => render(<TooltipLayer />, host.appendChild(document.createElement('div'))));
  });
  afterEach(() => {
    act(() => render(null, host.lastElementChild!));
    host.remove();
    document.documentElement.removeAttribute('data-toolbar');
    vi.useRealTimers();
  });

  it('shows the text and key cap after the delay, at the anchor', () => {
    over(host.querySelector('#inner')!);
    wait(tooltipDelay - 1);
    expect(tip()).toBeNull();
    wait(1);
    expect(tip()?.getAttribute('role')).toBe('tooltip');
    expect(tip()?.firstChild?.textContent).toBe('Play');
    expect(tip()?.querySelector('.kbd')?.textContent).toBe('Space');
    expect(tip()?.className).toMatch(/^tooltip (below|above)$/);
  });

  it('opens to the right inside a left toolbar only', () => {
    document.documentElement.setAttribute('data-toolbar', 'left');
    over(a);
    wait(tooltipDelay);
    expect(tip()?.className).toBe('tooltip right');
    over(b);
    wait(tooltipDelay);
    expect(tip()?.className).not.toBe('tooltip right');
    expect(tip()?.querySelector('.kbd')).toBeNull();
  });

  it('moving within the element keeps it; to another element restarts the delay', () => {
    over(a);
    wait(300);
    over(host.querySelector('#inner')!);
    wait(150);
    expect(tip()?.firstChild?.textContent).toBe('Play');
    over(b);
    expect(tip()).toBeNull();
    wait(tooltipDelay - 1);
    expect(tip()).toBeNull();
    wait(1);
    expect(tip()?.firstChild?.textContent).toBe('Zoom In');
    over(host.querySelector('#plain')!);
    expect(tip()).toBeNull();
  });

  it.each([
    ['a key press', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }))],
    ['a pointer press', () => b.dispatchEvent(new Event('pointerdown', { bubbles: true }))],
    ['a scroll of any element', () => b.dispatchEvent(new Event('scroll'))],
    ['losing the focus', () => window.dispatchEvent(new Event('blur'))],
  ])('%s hides a shown tooltip and cancels a pending one', (_, hideIt) => {
    over(a);
    wait(tooltipDelay);
    expect(tip()).not.toBeNull();
    act(() => void hideIt());
    expect(tip()).toBeNull();
    over(b);
    wait(100);
    act(() => void hideIt());
    wait(tooltipDelay);
    expect(tip()).toBeNull();
  });

  it('an element gone before its delay gets none', () => {
    over(b);
    b.remove();
    wait(tooltipDelay);
    expect(tip()).toBeNull();
  });
});
