// The bottom panel: the mixer on the left and the bar overview beside it,
// scrolled so that the bar under the play head, or else the cursor's bar,
// stays in view.
import { editorDoc } from '../editor/editorDoc';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { densities, themeFor } from '../themes/themes';
import { syncPoints } from '../sound/backingTrack';
import { useApp, usePlayhead } from '../base/store';
import { useEditorDoc } from '../base/useEditorDoc';
import { BarOverview } from './trackPanel/BarOverview';
import { Mixer } from './trackPanel/Mixer';
import { cellFills, focusBar, followScroll, markersOf, syncedBars } from './trackPanel/overview';

export function TrackPanel() {
  const doc = useEditorDoc(editorDoc, { movesAfterFrame: true });
  const playBar = usePlayhead((s) => s.bar);
  const cell = useApp((s) => densities[themeFor(s.view.theme).density].cell);
  // mixer actions change playback settings the rows show; this redraws them
  const [, setMixes] = useState(0);
  const changed = useCallback(() => setMixes((n) => n + 1), []);
  const panel = useRef<HTMLDivElement>(null);

  const { score, revision } = doc;
  const markers = useMemo(() => markersOf(score), [score, revision]);
  const fills = useMemo(() => cellFills(score), [score, revision]);
  const synced = useMemo(() => syncedBars(syncPoints()), [score, revision]);

  // the marker labels keep clear of the mixer, whose width follows the theme's type;
  // watched rather than measured at each draw, which would force a layout per keystroke
  useEffect(() => {
    const el = panel.current;
    const mix = el?.querySelector<HTMLElement>('.mix');
    if (!el || !mix || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(() => el.style.setProperty('--mix-w', `${mix.offsetWidth}px`));
    watch.observe(mix);
    return () => watch.disconnect();
  }, []);

  // measured in the next frame, where the browser lays the page out anyway
  const focus = focusBar(playBar, doc.cursor.bar);
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      const el = panel.current;
      if (!el) return;
      const mixer = el.querySelector<HTMLElement>('.mix')?.offsetWidth ?? 0;
      const next = followScroll(focus, { scroll: el.scrollLeft, width: el.clientWidth, mixer, cell });
      if (next !== null) el.scrollLeft = next;
    });
    return () => cancelAnimationFrame(frame);
    // only a new focus bar scrolls: a new cell width or panel size does not
  }, [focus]);

  return (
    <div class="track-panel" ref={panel}>
      <Mixer doc={doc} changed={changed} />
      <BarOverview doc={doc} markers={markers} fills={fills} playBar={playBar} synced={synced} cell={cell} />
    </div>
  );
}
