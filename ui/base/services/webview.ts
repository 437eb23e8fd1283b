// Files dropped on the web view, with their paths (the DOM drop has none).
import { listen, type Unlisten } from './event';

export interface DragDropEvent {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths: string[];
}

export function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<Unlisten> {
  return listen<{ paths?: unknown }>('file-drop', (payload) => {
    const paths = Array.isArray(payload?.paths) ? payload.paths.filter((p): p is string => typeof p === 'string') : [];
    handler({ type: 'drop', paths });
  });
}
