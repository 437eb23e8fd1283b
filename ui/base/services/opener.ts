// The host's opener: addresses in the system browser, files in their
// default program.
import { invoke } from '../host';

export const openUrl = (url: string): Promise<void> => invoke('plugin:opener|open_url', { url }) as Promise<void>;
export const openPath = (path: string): Promise<void> => invoke('plugin:opener|open_path', { path }) as Promise<void>;
