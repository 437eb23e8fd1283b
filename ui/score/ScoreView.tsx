// The large area in which the open score is drawn and played, with the
// editing overlays over the engine's drawing.
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { useStoreSelector } from '../base/useStore';
import { useApp } from '../base/store';
import { useEditorDoc } from '../base/useEditorDoc';
import { engineStartAllowed } from '../base/engineStart';
import { inputStore } from '../guitar/stores';
import { ScoreController } from './scoreController';

export function ScoreView() {
  const doc = useEditorDoc();
  const view = useApp((s) => s.view);
  const playing = useApp((s) => s.player.playing);
  const recording = useStoreSelector(inputStore, (s) => s.recording);
  const host = useRef<HTMLDivElement>(null);
  const drawing = useRef<HTMLDivElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const selections = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const cursor = useRef<HTMLDivElement>(null);
  const take = useRef<HTMLDivElement>(null);
  const controller = useRef<ScoreController | null>(null);

  useLayoutEffect(() => {
    const c = new ScoreController(host.current!, drawing.current!, {
      bar: bar.current!,
      selections: selections.current!,
      column: column.current!,
      cursor: cursor.current!,
      take: take.current!,
    });
    controller.current = c;
    // the engine is made after the first paint, so the frame and the start
    // screen are on the screen while it sets up
    let timer: ReturnType<typeof setTimeout> | null = null;
    let live = true;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        timer = null;
        void engineStartAllowed().then(() => {
          if (!live) return;
          c.create();
          c.update();
          c.drawEditCursor(false);
        });
      }, 0);
    });
    const leave = () => c.destroy();
    window.addEventListener('pagehide', leave);
    return () => {
      live = false;
      cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
      window.removeEventListener('pagehide', leave);
      c.destroy();
      controller.current = null;
    };
  }, []);

  // after every render: a render request when something drawn changed, then the
  // cursor, scrolled into view
  useEffect(() => {
    const c = controller.current;
    if (!c) return;
    c.update();
    c.drawEditCursor(true);
  });

  const classes = ['score-host'];
  if (playing) classes.push('playing');
  if (recording) classes.push('recording');
  if (view.layout === 'page') classes.push('paged');
  return (
    <div
      class={classes.join(' ')}
      ref={host}
      style={{ '--zoom': String(view.zoom) }}
      data-version={doc.version}
      onMouseDown={(e) => controller.current?.down(e)}
      onMouseMove={(e) => controller.current?.move(e)}
      onMouseUp={() => controller.current?.up()}
      onContextMenu={(e) => controller.current?.contextMenu(e)}
    >
      <div class="score-wrap">
        <div ref={drawing} />
        <div class="edit-bar" ref={bar} />
        <div class="edit-selections" ref={selections} />
        <div class="edit-column" ref={column} />
        <div class="edit-cursor" ref={cursor} />
        <div class="take-cursor" ref={take} />
      </div>
    </div>
  );
}
