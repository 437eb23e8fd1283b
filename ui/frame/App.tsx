import { useEffect } from 'preact/hooks';
import { inHost, invoke, listen } from '../files/host';
import { ScoreView } from '../look/ScoreView';
import { scoreEngine } from '../sound/player';

// Until the editor frame exists the page is the score view alone.
export function App() {
  useEffect(() => {
    const engine = scoreEngine();
    if (!engine) return;
    let first = true;
    const offReady = engine.playerReady.on(() => document.body.setAttribute('data-player-ready', 'true'));
    const offRender = engine.renderFinished.on(() => {
      document.body.setAttribute('data-rendered', 'true');
      // The log's own clock then tells how long start-up took to a drawn score.
      if (first && inHost) void invoke('diag_log', { lines: ['first render'] }).catch(() => {});
      first = false;
    });
    return () => {
      offReady();
      offRender();
    };
  }, []);

  useEffect(() => {
    if (!inHost) return;
    // The page's save question comes with the file flows; until then a quit
    // request from the host is answered at once.
    const quit = () => void invoke('quit_app').catch(() => {});
    const offQuit = listen('quit-requested', quit);
    const offClose = listen('close-requested', quit);
    const offOpen = listen<string>('open-file', (path) =>
      void invoke('diag_log', { lines: [`open-file ${path}`] }).catch(() => {}),
    );
    return () => {
      offQuit();
      offClose();
      offOpen();
    };
  }, []);

  return (
    <main class="app">
      <div class="score-view">
        <ScoreView />
      </div>
    </main>
  );
}
