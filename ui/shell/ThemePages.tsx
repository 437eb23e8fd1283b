// Two small pages besides the editor: a still picture of the editor in one
// theme (the Preferences' theme cards frame it) and a gallery of every theme
// with the live editor in each frame.
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { applyTheme, findTheme, themes, tintGlass } from '../themes/themes';
import { Logo } from './Logo';
import { Icon } from './toolbar/icons';

const menuTitles = ['File', 'Edit', 'Track', 'Bar', 'Note', 'Sound'];
const durations = ['1', '2', '4', '8', '16'];
const strings = [20, 34, 48, 62, 76, 90];
const barLines = [160, 300, 440];
const frets = [3, 5, 5, 3, 7, 5, 3, 0];
const mixRows = ['Lead', 'Rhythm', 'Bass'];
const CELLS = 14;

function tintQuery(): string | null {
  return typeof location === 'undefined' ? null : new URLSearchParams(location.search).get('tint');
}

/** Where fret number t (from 1) of the mock stands. */
export function mockFretAt(t: number): { x: number; y: number } {
  return { x: 30 + 62 * t, y: 22 + ((3 * t) % 6) * 14 + 4 };
}

/** The overview cell's fill, or null where it stays empty. */
export function mockCellFill(row: number, column: number, ui: { accent: string; accent2: string; cursor: string }): string | null {
  if ((column + row) % 4 === 0) return null;
  return [ui.accent, ui.accent2, ui.cursor][row] ?? null;
}

export function ThemePreview({ id }: { id: string }) {
  const theme = findTheme(id);
  useLayoutEffect(() => {
    applyTheme(tintGlass(theme, tintQuery()));
  }, [id]);
  // the drawing keeps the untinted colours; a tint reaches only the style variables
  const { ui, score } = theme;
  return (
    <div class="app preview" aria-hidden="true">
      <div class="menubar">
        <span class="brand">
          <Logo />
          <span class="brand-name">Quorvalin</span>
        </span>
        {menuTitles.map((t) => (
          <span key={t} class="menu-title">
            {t}
          </span>
        ))}
      </div>
      <div class="workspace">
        <div class="toolbar">
          <div class="group">
            <span class="tb">
              <Icon name="open" />
            </span>
            <span class="tb">Save</span>
          </div>
          <div class="group">
            {durations.map((d) => (
              <span key={d} class={d === '8' ? 'tb note on' : 'tb note'}>
                {d}
              </span>
            ))}
          </div>
          <div class="group">
            <span class="tb play on">
              <Icon name="play" />
            </span>
            <span class="tb">
              <Icon name="loop" />
            </span>
          </div>
        </div>
        <div class="content">
          <div class="main">
            <div class="score-host" style={{ background: score.paper }}>
              <svg class="preview-tab" viewBox="0 0 600 120" preserveAspectRatio="none" width="100%" height="100%">
                {strings.map((y) => (
                  <line key={y} x1={20} x2={590} y1={y} y2={y} stroke={score.staff} stroke-width={1} />
                ))}
                {barLines.map((x) => (
                  <line key={x} x1={x} x2={x} y1={20} y2={90} stroke={score.barLine} stroke-width={1.5} />
                ))}
                {frets.map((fret, i) => {
                  const { x, y } = mockFretAt(i + 1);
                  return (
                    <text key={i} x={x} y={y} font-size={12} font-family="sans-serif" fill={score.glyph}>
                      {fret}
                    </text>
                  );
                })}
                <rect x={210} y={42} width={16} height={14} rx={3} fill={ui.cursor} opacity={0.85} />
              </svg>
            </div>
          </div>
          <div class="bottom" style={{ height: '70px' }}>
            <div class="track-panel">
              <div class="mix">
                {mixRows.map((name, i) => (
                  <div key={name} class={i === 0 ? 'mix-row active' : 'mix-row'}>
                    <span class="c-num">{i + 1}</span>
                    <span class="c-name">{name}</span>
                  </div>
                ))}
              </div>
              <div class="global">
                {mixRows.map((name, r) => (
                  <div key={name} class="global-row">
                    {Array.from({ length: CELLS }, (_, k) => {
                      const fill = mockCellFill(r, k, ui);
                      const cls = `g-cell${r === 0 && k === 3 ? ' cur' : ''}`;
                      return <span key={k} class={cls} style={fill ? { background: fill } : undefined} />;
                    })}
                  </div>
                ))}
              </div>
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}

export function ThemeGallery() {
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    document.title = 'Quorvalin themes';
    document.documentElement.classList.add('showcase-page');
    applyTheme(findTheme('quorvalin'));
    const frames = root.current?.querySelectorAll<HTMLElement>('.frame') ?? [];
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) {
        (entry.target as HTMLElement).style.setProperty('--s', String(entry.contentRect.width / 1440));
      }
    });
    for (const frame of frames) observer.observe(frame);
    return () => {
      observer.disconnect();
      document.documentElement.classList.remove('showcase-page');
    };
  }, []);

  return (
    <div class="showcase" ref={root}>
      <header>
        <h1>Quorvalin - {themes.length} themes</h1>
        <p>
          Each frame is the real editor with a demo score. Click a frame to work in it; pick the theme in the app under
          Options → Preferences.
        </p>
      </header>
      <div class="showcase-grid">
        {themes.map((t) => (
          <figure key={t.id}>
            <div class="frame">
              <iframe title={t.name} src={`?theme=${encodeURIComponent(t.id)}&demo=1`} loading="lazy" />
            </div>
            <figcaption>
              <b>{t.name}</b>
              <span>{t.note}</span>
            </figcaption>
          </figure>
        ))}
      </div>
    </div>
  );
}
