// The page a theme card frames: only the still picture of the window, without
// the editor, the engine and the key handling that the full page starts.
import { render } from 'preact';
import { ThemePreview } from './ThemePages';
import './style.css';

const id = new URLSearchParams(location.search).get('preview') ?? '';
render(<ThemePreview id={id} />, document.getElementById('root')!);
