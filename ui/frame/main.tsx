// The page's script. Module order is the start-up order: the engine set-up
// and the editor document, the application store, the guitar input's
// listeners, the forced theme, the key map; then the entry renders the page
// the address asks for and loads the diagnostic watcher.
import { render } from 'preact';
import { editorDoc } from '../editor/editorDoc';
import { appStore } from './store';
import '../input/stores';
import { forcedThemeId } from '../look/themes';
import './keys';
import { App } from './App';
import { ThemeGallery, ThemePreview } from './ThemePages';
import '../sound/AudioTrackDialog';
import '../input/GuitarInputDialog';
import '../dialogs';
import '../look/style.css';

// Kept for the host framework's separately loaded pieces and the watcher.
export { editorDoc, appStore, forcedThemeId };
export { invoke, listen, channel } from '../files/host';
export { makerLogos } from '../look/logos';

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

chooseAndRender();
