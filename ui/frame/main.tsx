import { render } from 'preact';
import { App } from './App';
import { editorDoc } from '../editor/editorDoc';
import { appState, playheadStore } from './store';
import * as player from '../sound/player';
import { printScore } from '../files/print';
import { loadScoreBytes, newScore } from '../editor/scoreParts';
import '../look/style.css';

// A browser driven by automation (the end-to-end tests) reaches the page's own
// objects here; a person's browser or window never has them.
if (navigator.webdriver) {
  Object.defineProperty(window, '__quorvalinPage', { value: Object.freeze({ editorDoc, appState, playheadStore, player, printScore, loadScoreBytes, newScore }) });
}

render(<App />, document.getElementById('root')!);
