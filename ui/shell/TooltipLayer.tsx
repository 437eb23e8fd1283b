// The page's own tooltips: an element with `data-tip` (and perhaps `data-kbd`)
// gets one after the pointer has rested on it for a while. Any press, key,
// scroll or loss of focus takes it away.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { type Tip, nudgeInside, tipFor, tooltipDelay } from '../base/tooltip';

export function TooltipLayer() {
  const [tip, setTip] = useState<Tip | null>(null);
  const box = useRef<HTMLDivElement>(null);

  // a tip centred on a button at the window's edge would be cut off
  useLayoutEffect(() => {
    const el = box.current;
    if (!tip || !el) return;
    const { dx, dy } = nudgeInside(el.getBoundingClientRect(), window.innerWidth, window.innerHeight);
    el.style.left = `${tip.x + dx}px`;
    el.style.top = `${tip.y + dy}px`;
  }, [tip]);

  useEffect(() => {
    let tracked: Element | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const hide = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      tracked = null;
      setTip(null);
    };
    const over = (e: Event) => {
      const target = e.target instanceof Element ? e.target.closest('[data-tip]') : null;
      if (target === tracked) return;
      hide();
      if (!target) return;
      tracked = target;
      timer = setTimeout(() => {
        timer = null;
        if (!target.isConnected) return;
        setTip(tipFor(target, document.documentElement, window.innerHeight));
      }, tooltipDelay);
    };
    window.addEventListener('pointerover', over);
    window.addEventListener('pointerdown', hide, true);
    window.addEventListener('keydown', hide, true);
    window.addEventListener('scroll', hide, true);
    window.addEventListener('blur', hide);
    return () => {
      window.removeEventListener('pointerover', over);
      window.removeEventListener('pointerdown', hide, true);
      window.removeEventListener('keydown', hide, true);
      window.removeEventListener('scroll', hide, true);
      window.removeEventListener('blur', hide);
      hide();
    };
  }, []);

  if (!tip) return null;
  return (
    <div class={`tooltip ${tip.side}`} role="tooltip" ref={box} style={{ left: `${tip.x}px`, top: `${tip.y}px` }}>
      {tip.text}
      {tip.kbd !== '' && <span class="kbd">{tip.kbd}</span>}
    </div>
  );
}
