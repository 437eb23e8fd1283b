// Where a tooltip goes: beside a button of a toolbar on the left, above an
// element near the window's bottom, else below it.
export const tooltipDelay = 450;

export type TipSide = 'right' | 'above' | 'below';

export interface TipBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Tip {
  text: string;
  kbd: string;
  side: TipSide;
  x: number;
  y: number;
}

export function tipSide(box: TipBox, inLeftToolbar: boolean, windowHeight: number): TipSide {
  if (inLeftToolbar) return 'right';
  return box.bottom + 40 > windowHeight ? 'above' : 'below';
}

export function tipAnchor(box: TipBox, side: TipSide): { x: number; y: number } {
  const middle = (box.left + box.right) / 2;
  if (side === 'right') return { x: box.right + 8, y: (box.top + box.bottom) / 2 };
  if (side === 'above') return { x: middle, y: box.top - 8 };
  return { x: middle, y: box.bottom + 8 };
}

/** The tooltip an element asks for, measured now. */
export function tipFor(el: Element, root: Element, windowHeight: number): Tip {
  const box = el.getBoundingClientRect();
  const left = root.getAttribute('data-toolbar') === 'left' && el.closest('.toolbar') !== null;
  const side = tipSide(box, left, windowHeight);
  return { text: el.getAttribute('data-tip') ?? '', kbd: el.getAttribute('data-kbd') ?? '', side, ...tipAnchor(box, side) };
}

/** How far a drawn tooltip must move to stay 4 pixels inside the window. */
export function nudgeInside(box: TipBox, width: number, height: number): { dx: number; dy: number } {
  const shift = (lo: number, hi: number, size: number) => (lo < 4 ? 4 - lo : hi > size - 4 ? Math.max(4 - lo, size - 4 - hi) : 0);
  return { dx: shift(box.left, box.right, width), dy: shift(box.top, box.bottom, height) };
}
