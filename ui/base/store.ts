// The page's application store and the play-head store. Components read them
// through selector hooks; code outside components goes through `appState`.
import { createStore } from 'zustand/vanilla';
import { isPlainObject, oneOf, readStoredSettings, safeStorage } from './stored';
import { useStoreSelector } from './useStore';
import type { DialogId } from './dialogIds';

export interface ViewSettings {
  theme: string;
  glassTint: string | null;
  instrument: 'none' | 'fretboard' | 'keyboard' | 'drums';
  showMode: 'beat' | 'bar' | 'next' | 'scale';
  naming: 'none' | 'beat' | 'all';
  scaleLabel: 'name' | 'interval' | 'degree';
  leftHanded: boolean;
  scale: { root: number; name: string } | null;
  multitrack: boolean;
  layout: 'page' | 'horizontal';
  standardNotation: boolean;
  zoom: number;
  mixHeight: number;
  selection: boolean;
  overviewClickPlays: boolean;
  [extra: string]: unknown;
}

export interface PlayerState {
  ready: boolean;
  playing: boolean;
  looping: boolean;
  metronome: boolean;
  countIn: boolean;
  speed: number;
  mode: 'cursor' | 'start' | 'bar';
  playEdited: boolean;
  output: string;
}

export interface AppState {
  dialog: DialogId | null;
  view: ViewSettings;
  player: PlayerState;
  filePath: string | null;
  fileName: string;
  message: string;
  start: boolean;
  startBack: boolean;
  menu: { x: number; y: number } | null;
  setStart(show: boolean, back?: boolean): void;
  setMenu(position: { x: number; y: number } | null): void;
  openDialog(id: DialogId | null): void;
  setView(partial: Partial<ViewSettings>): void;
  setPlayer(partial: Partial<PlayerState>): void;
  setFile(name: string, path: string | null): void;
  say(text: string): void;
}

export const VIEW_KEY = 'quorvalin.view';

export const defaultView: Readonly<ViewSettings> = Object.freeze({
  theme: 'quorvalin',
  glassTint: null,
  instrument: 'none',
  showMode: 'beat',
  naming: 'beat',
  scaleLabel: 'name',
  leftHanded: false,
  scale: null,
  multitrack: false,
  layout: 'page',
  standardNotation: true,
  zoom: 1,
  mixHeight: 240,
  selection: false,
  overviewClickPlays: true,
});

export const defaultPlayer: Readonly<PlayerState> = Object.freeze({
  ready: false,
  playing: false,
  looping: false,
  metronome: false,
  countIn: false,
  speed: 1,
  mode: 'cursor',
  playEdited: true,
  output: 'builtin',
});

function pageQuery(): string | null {
  return typeof location === 'undefined' ? null : location.search;
}

/** The textual test of the start-screen flag and the autosave: a "?" or "&"
 *  directly followed by one of the words, ending at a word boundary. */
export function queryHasKey(query: string | null, keys: readonly string[]): boolean {
  if (query == null) return false;
  return new RegExp(`[?&](?:${keys.join('|')})\\b`).test(query);
}

export const noStartKeys = ['demo', 'preview', 'showcase'] as const;

/** The stored view laid over the defaults; extra stored keys stay. */
export function readStoredView(storage: Storage | null = safeStorage()): ViewSettings {
  return readStoredSettings<ViewSettings>(
    VIEW_KEY,
    defaultView,
    {
      instrument: oneOf('none', 'fretboard', 'keyboard', 'drums'),
      showMode: oneOf('beat', 'bar', 'next', 'scale'),
      naming: oneOf('none', 'beat', 'all'),
      scaleLabel: oneOf('name', 'interval', 'degree'),
      scale: (v) => v === null || (isPlainObject(v) && typeof v.root === 'number' && typeof v.name === 'string'),
      layout: oneOf('page', 'horizontal'),
    },
    storage,
  );
}


export function createAppStore(query: string | null = pageQuery(), storage: Storage | null = safeStorage()) {
  // The gallery's frames are live editors sharing this storage: under demo
  // the page never writes the stored view.
  const keepView = !queryHasKey(query, ['demo']);
  return createStore<AppState>()((set, get) => ({
    dialog: null,
    view: readStoredView(storage),
    player: { ...defaultPlayer },
    filePath: null,
    fileName: 'Untitled',
    message: '',
    start: query == null ? true : !queryHasKey(query, noStartKeys),
    startBack: false,
    menu: null,
    setStart: (show, back = false) => set({ start: show, startBack: show && back }),
    setMenu: (position) => set({ menu: position }),
    openDialog: (id) => set({ dialog: id }),
    setView: (partial) => {
      const view = { ...get().view, ...partial } as ViewSettings;
      if (keepView) {
        try {
          storage?.setItem(VIEW_KEY, JSON.stringify(view));
        } catch {
          // a full or refused storage keeps the change for this page only
        }
      }
      set({ view });
    },
    setPlayer: (partial) => set({ player: { ...get().player, ...partial } }),
    setFile: (name, path) => set({ fileName: name, filePath: path }),
    say: (text) => set({ message: text }),
  }));
}

export const appStore = createAppStore();

export const appState = (): AppState => appStore.getState();

export function useApp<T>(selector: (s: AppState) => T): T {
  return useStoreSelector(appStore, selector);
}

export interface PlayheadState {
  bar: number | null;
  beats: readonly unknown[];
  set(bar: number | null, beats: readonly unknown[]): void;
}

export const playheadStore = createStore<PlayheadState>()((set) => ({
  bar: null,
  beats: [],
  set: (bar, beats) => set({ bar, beats }),
}));

export function usePlayhead<T>(selector: (s: PlayheadState) => T): T {
  return useStoreSelector(playheadStore, selector);
}
