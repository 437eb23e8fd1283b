// The bar overview: section markers, bar numbers and one row of fill cells per
// track. Presses put the cursor on a bar (and play from it while playing, when
// the view says so); a right press opens the context menu there.
import { memo } from 'preact/compat';
import type { EditorDocument } from '../../editor/editorDoc';
import type { BarFill } from '../../editor/scoreParts';
import { resumesPlaying } from '../../sound/engineSlot';
import { playFromBar } from '../../sound/player';
import { appState } from '../../base/store';
import { type Highlights, type Marker, cellClass, cellCursor, cellTip, markerTip, numberClass } from './overview';

function playRule(bar: number): void {
  const s = appState();
  // a MIDI made again stops the player for a moment: it still counts as playing
  if (s.view.overviewClickPlays && (s.player.playing || resumesPlaying())) playFromBar(bar);
}

function barOf(e: MouseEvent): { track: number | null; bar: number } | null {
  const el = e.target instanceof Element ? e.target.closest<HTMLElement>('[data-bar]') : null;
  if (!el) return null;
  const row = el.closest<HTMLElement>('[data-track]');
  return { track: row ? Number(row.dataset.track) : null, bar: Number(el.dataset.bar) };
}

interface RowProps {
  index: number;
  fills: readonly BarFill[];
  colour: string;
  // only what changes this row's classes, so a cursor move inside a bar redraws nothing
  cursorBar: number;
  cursorHere: boolean;
  playBar: number | null;
}

const OverviewRow = memo(function OverviewRow(p: RowProps) {
  const h: Highlights = { cursorTrack: p.cursorHere ? p.index : -1, cursorBar: p.cursorBar, playBar: p.playBar };
  return (
    <div class="global-row" data-track={p.index}>
      {p.fills.map((fill, b) => (
        <div
          key={b}
          class={cellClass(fill, p.index, b, h)}
          data-bar={b}
          data-tip={cellTip(p.index, b, fill)}
          style={fill === 'empty' ? undefined : { '--tc': p.colour }}
        />
      ))}
    </div>
  );
});

interface Props {
  doc: EditorDocument;
  markers: readonly Marker[];
  fills: readonly (readonly BarFill[])[];
  playBar: number | null;
  synced: ReadonlySet<number>;
  cell: number;
}

export function BarOverview({ doc, markers, fills, playBar, synced, cell }: Props) {
  const { score, cursor } = doc;
  const bars = score.masterBars.length;
  const h: Highlights = { cursorTrack: cursor.track, cursorBar: cursor.bar, playBar };

  const press = (e: MouseEvent) => {
    if (e.button !== 0) return;
    const hit = barOf(e);
    if (!hit) return;
    if (hit.track === null) doc.gotoBar(hit.bar);
    else doc.setCursor(cellCursor(doc.score, doc.cursor, hit.track, hit.bar));
    playRule(hit.bar);
  };
  const menu = (e: MouseEvent) => {
    const hit = barOf(e);
    if (!hit) return;
    e.preventDefault();
    if (hit.track === null) doc.gotoBar(hit.bar);
    else doc.setCursor(cellCursor(doc.score, doc.cursor, hit.track, hit.bar));
    appState().setMenu({ x: e.clientX, y: e.clientY });
  };

  return (
    <div class="global" onMouseDown={press} onContextMenu={menu}>
      <div class="global-top">
        <div class="global-markers" style={{ width: `${bars * cell}px` }}>
          {markers.map((m) => (
            <button
              type="button"
              key={m.bar}
              class="g-marker"
              style={{ left: `${m.bar * cell}px`, width: `${m.span * cell}px` }}
              data-tip={markerTip(m)}
              onMouseDown={(e) => {
                e.stopPropagation();
                // no focus: a focused button would answer the next Space
                e.preventDefault();
                doc.gotoBar(m.bar);
              }}
            >
              <span>{m.text}</span>
            </button>
          ))}
        </div>
        <div class="global-head">
          {score.masterBars.map((_, b) => (
            <div key={b} class={numberClass(b, h, synced)} data-bar={b}>
              {b + 1}
            </div>
          ))}
        </div>
      </div>
      {fills.map((row, t) => (
        <OverviewRow
          key={t}
          index={t}
          fills={row}
          colour={score.tracks[t]?.color.rgba ?? ''}
          cursorBar={cursor.bar}
          cursorHere={t === cursor.track}
          playBar={playBar}
        />
      ))}
    </div>
  );
}
