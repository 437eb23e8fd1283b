import { useEffect, useRef } from 'preact/hooks';
import * as alphaTab from '@coderline/alphatab';
import { inHost, invoke, listen } from '../files/host';
import { newScore } from '../editor/scoreParts';

// Until the score view exists the page draws a new score (four bars of 4/4
// at 120 bpm, one guitar track), so the engine is seen at work both in the
// window and in a browser.

function assetUrl(path: string): string {
  return new URL(import.meta.env.BASE_URL + path, location.href).href;
}

export function App() {
  const host = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const settings = new alphaTab.Settings();
    settings.core.fontDirectory = assetUrl('font/');
    settings.core.useWorkers = false;
    settings.display.staveProfile = alphaTab.StaveProfile.Tab;
    // The player loads the SoundFont in its worker and sounds through the
    // audio worklet, which needs the secure context of the app scheme.
    settings.player.playerMode = alphaTab.PlayerMode.EnabledSynthesizer;
    settings.player.soundFont = assetUrl('soundfont/sonivox.sf2');
    settings.player.enableCursor = false;
    const api = new alphaTab.AlphaTabApi(host.current!, settings);
    api.playerReady.on(() => document.body.setAttribute('data-player-ready', 'true'));
    let first = true;
    api.renderFinished.on(() => {
      document.body.setAttribute('data-rendered', 'true');
      // The log's own clock then tells how long start-up took to a drawn score.
      if (first && inHost) void invoke('diag_log', { lines: ['first render'] }).catch(() => {});
      first = false;
    });
    api.renderScore(newScore());
    return () => api.destroy();
  }, []);

  useEffect(() => {
    if (!inHost) return;
    // The page's save question comes with the file flows; until then a quit
    // request from the host is answered at once.
    const quit = () => void invoke('quit_app').catch(() => {});
    const offQuit = listen('quit-requested', quit);
    const offClose = listen('close-requested', quit);
    // Opening comes with the file flows; until then the request is logged.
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
      <div class="score-view" ref={host} />
    </main>
  );
}
