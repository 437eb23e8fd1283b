// The current window's close request. The host asks the page first; a
// handler that does not prevent the close lets the program end.
import { invoke } from '../host';
import { listen, type Unlisten } from './event';

export interface CloseRequest {
  preventDefault(): void;
}

export function onCloseRequested(handler: (event: CloseRequest) => void | Promise<void>): Promise<Unlisten> {
  return listen<null>('close-requested', async () => {
    let prevented = false;
    await handler({ preventDefault: () => (prevented = true) });
    if (!prevented) void invoke('quit_app').catch(() => {});
  });
}
