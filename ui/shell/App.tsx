// The editor page: the window's regions, the theme, the window-wide guards,
// the autosave and, inside the host, the wiring of drops, events and the
// close request before the restore offer and the launch file.
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { inHost } from '../base/host';
import { offerRecovery, startAutosave } from '../files/autosave';
import { openBytes } from '../files/scoreFiles';
import { applyTheme, themeFor, tintGlass } from '../themes/themes';
import { ScoreView } from '../score/ScoreView';
import { InstrumentPanel } from '../panel/InstrumentPanel';
import { editorDoc } from '../editor/editorDoc';
import { appState, noStartKeys, queryHasKey, useApp } from '../base/store';
import { handleKeyDown, isTextField } from './keys';
import { wireHost, type Undo } from './startup';
import { MenuBar } from './MenuBar';
import { Toolbar } from './Toolbar';
import { StartScreen, markFirstDrawing } from './StartScreen';
import { TrackPanel } from './TrackPanel';
import { StatusBar } from './StatusBar';
import { DialogHost } from '../base/DialogHost';
import { ContextMenu } from './ContextMenu';
import { TooltipLayer } from './TooltipLayer';

const MIN_PANEL = 60;

/** The bottom panel's height: at most the window less 200, at least 60. */
export function clampPanel(height: number, windowHeight: number): number {
  const h = Number.isFinite(height) ? height : 240;
  return Math.max(MIN_PANEL, Math.min(h, windowHeight - 200));
}

// Demonstration scores are not shipped: a build that has them serves them
// here, and without them the new score stays.
const demoFiles = ['demo/demo-1.gp', 'demo/demo-2.gp'];

async function loadDemo(): Promise<void> {
  for (const file of demoFiles) {
    let data: Uint8Array;
    try {
      const r = await fetch(import.meta.env.BASE_URL + file);
      if (!r.ok || (r.headers.get('content-type') ?? '').startsWith('text/html')) continue;
      data = new Uint8Array(await r.arrayBuffer());
    } catch {
      continue;
    }
    const score = await openBytes(file.split('/').pop()!, data);
    editorDoc.load(score);
    editorDoc.gotoBar(Math.min(36, score.masterBars.length - 1));
    return;
  }
}

function onSplitterDown(e: MouseEvent) {
  e.preventDefault();
  const startY = e.clientY;
  const startHeight = appState().view.mixHeight;
  const move = (m: MouseEvent) =>
    appState().setView({ mixHeight: clampPanel(startHeight - (m.clientY - startY), window.innerHeight) });
  const up = () => {
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', up);
  };
  window.addEventListener('mousemove', move);
  window.addEventListener('mouseup', up);
}

export function App() {
  const mixHeight = useApp((s) => s.view.mixHeight);
  const theme = useApp((s) => s.view.theme);
  const glassTint = useApp((s) => s.view.glassTint);
  const start = useApp((s) => s.start);
  const instrument = useApp((s) => s.view.instrument);
  const menu = useApp((s) => s.menu);
  const live = useRef(true);

  // Before the first paint, so the page never shows the sheet's defaults.
  useLayoutEffect(() => {
    applyTheme(tintGlass(themeFor(theme), glassTint));
  }, [theme, glassTint]);

  useEffect(() => {
    // effects run after the drawing is on the screen
    markFirstDrawing();
    if (queryHasKey(location.search, ['demo'])) void loadDemo();
  }, []);

  useEffect(() => {
    window.addEventListener('keydown', handleKeyDown);
    return () => window.removeEventListener('keydown', handleKeyDown);
  }, []);

  useEffect(() => {
    const guard = (e: MouseEvent) => {
      if (!isTextField(e.target)) e.preventDefault();
    };
    window.addEventListener('contextmenu', guard);
    return () => window.removeEventListener('contextmenu', guard);
  }, []);

  useEffect(() => {
    const leave = (e: BeforeUnloadEvent) => {
      if (editorDoc.dirty) e.preventDefault();
    };
    window.addEventListener('beforeunload', leave);
    return () => window.removeEventListener('beforeunload', leave);
  }, []);

  useEffect(() => {
    if (queryHasKey(location.search, noStartKeys)) return;
    const stop = startAutosave();
    if (!inHost) void offerRecovery().catch(() => {});
    return stop;
  }, []);

  useEffect(() => {
    if (!inHost) return;
    live.current = true;
    const undos: Undo[] = [];
    void wireHost(undos, () => live.current);
    return () => {
      live.current = false;
      for (const undo of undos.splice(0)) undo();
    };
  }, []);

  // The same limits as the splitter, kept by the layout when the window or
  // the stored value changes.
  const height = `max(${MIN_PANEL}px, min(${Number.isFinite(mixHeight) ? mixHeight : 240}px, 100vh - 200px))`;
  return (
    <div class="app">
      <MenuBar />
      <div class="workspace">
        <Toolbar />
        <div class="content">
          <div class="main">
            <ScoreView />
            {start && <StartScreen />}
          </div>
          {instrument !== 'none' && <InstrumentPanel />}
          <div class="splitter" onMouseDown={onSplitterDown} />
          <div class="bottom" style={{ height }}>
            <TrackPanel />
          </div>
        </div>
      </div>
      <StatusBar />
      <DialogHost />
      {menu && <ContextMenu />}
      <TooltipLayer />
    </div>
  );
}
