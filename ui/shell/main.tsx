// The page's script. Module order is the start-up order: the engine set-up
// and the editor document, the application store, the guitar input's
// listeners, the forced theme, the key map; then the entry renders the page
// the address asks for and loads the diagnostic watcher.
import './parsedMark';
import { render } from 'preact';
import { editorDoc } from '../editor/editorDoc';
import { appStore } from '../base/store';
import '../guitar/stores';
import { forcedThemeId } from '../themes/themes';
import './keys';
import { App } from './App';
import { holdEarlyQuit, offerBeforeEngine } from './startup';
import { ThemeGallery, ThemePreview } from './ThemePages';
import '../dialogs/sound/AudioTrackDialog';
import '../guitar/GuitarInputDialog';
import '../dialogs';
import './ShortcutsDialog';
import './style.css';

// Kept for the host framework's separately loaded pieces and the watcher.
export { editorDoc, appStore, forcedThemeId };
export { invoke, listen, channel } from '../base/host';
export { makerLogos } from '../themes/logos';

// every import is evaluated by here; the start timing line reports it
performance.mark('page-script');
holdEarlyQuit();
offerBeforeEngine();
// an edit the document had to roll back is said in the status line
editorDoc.say = (text) => appStore.getState().say(text);

function chooseAndRender(): void {
  const query = new URLSearchParams(location.search);
  const preview = query.get('preview');
  const root = document.getElementById('root')!;
  if (preview) render(<ThemePreview id={preview} />, root);
  else if (query.has('showcase')) render(<ThemeGallery />, root);
  else render(<App />, root);
  import('./diagWatch').then(({ watchDiag }) => watchDiag(), () => {});
  // a browser driven by automation (the end-to-end tests) gets the page's own objects
  if (navigator.webdriver) import('./automation').then(({ exposePage }) => exposePage(), () => {});
}

// The interface faces of the first drawing, so its text is laid out once in
// its final font; a face that does not come in time is drawn when it comes.
const firstFaces = ['400 13px "IBM Plex Sans"', '500 13px "IBM Plex Sans"', '600 13px "IBM Plex Sans"', '500 13px "IBM Plex Mono"', '800 13px "Syne"'];
const facesWaitMs = 600;

function facesLoaded(): Promise<unknown> {
  if (typeof document === 'undefined' || !document.fonts?.load) return Promise.resolve();
  const loads = Promise.all(firstFaces.map((f) => document.fonts.load(f, 'Q').catch(() => [])));
  return Promise.race([loads, new Promise((res) => setTimeout(res, facesWaitMs))]);
}

void facesLoaded().then(chooseAndRender);
