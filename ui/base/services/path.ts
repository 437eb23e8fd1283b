// The host's path service.
import { invoke } from '../host';

export const appLocalDataDir = (): Promise<string> =>
  invoke<string>('plugin:path|resolve_directory', { directory: 'AppLocalData' });

export const resourceDir = (): Promise<string> =>
  invoke<string>('plugin:path|resolve_directory', { directory: 'Resource' });

export const join = (...paths: string[]): Promise<string> => invoke<string>('plugin:path|join', { paths });

export async function resolveResource(relative: string): Promise<string> {
  return join(await resourceDir(), relative);
}
