// File flows and quitting. The save question and the open flow come with
// their own step; until then a quit request quits at once and a path to open
// is only logged.
import { inHost, invoke } from './host';
import { diagLog } from '../frame/diag';

export async function openFromPath(path: string): Promise<void> {
  diagLog('file', `open ${path}`);
}

export async function quitApp(): Promise<void> {
  if (inHost) await invoke('quit_app').catch(() => {});
}
