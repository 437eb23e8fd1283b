import { render } from 'preact';
import { App } from './App';
import '../look/style.css';

render(<App />, document.getElementById('root')!);
