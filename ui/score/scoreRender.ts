// Render requests: what is drawn (tracks, layout, staves, zoom, colours), when
// a change needs a drawing at all, and from which bar a redraw can start.
import * as alphaTab from '@coderline/alphatab';
import type { AlphaTabApi } from '@coderline/alphatab';
import { editorDoc } from '../editor/editorDoc';
import type { Score } from '../editor/model';
import { diagLog } from '../base/diag';
import { appState } from '../base/store';
import { inputStore } from '../guitar/stores';
import { attachBackingTrack } from '../sound/backingTrack';
import { isMixerRevision } from '../sound/player';
import { themeFor } from '../themes/themes';
import type { EngineHolder } from './engineLifetime';
import { barsLaidOut, dropFirstScreen, layOutFirstScreen, restFrom } from './firstScreen';
import { printTracks } from './print';
import { type Lookup, partialFrom, viewKeyOf } from './scoreGeometry';
import type { ScoreMidi } from './scoreMidi';

type ViewState = ReturnType<typeof appState>['view'];

function shown(): { tracks: number[]; key: string; drums: boolean } {
  const { score, cursor } = editorDoc;
  const view = appState().view;
  const tracks = printTracks(score, cursor.track, view.multitrack);
  const drums = tracks.some((t) => !!score.tracks[t]?.staves[0]?.isPercussion);
  const theme = themeFor(view.theme).id;
  const key = viewKeyOf({ tracks, layout: view.layout, standardNotation: view.standardNotation, zoom: view.zoom, theme });
  return { tracks, key, drums };
}

function applyView(s: alphaTab.Settings, view: ViewState, drums: boolean): void {
  s.display.layoutMode = view.layout === 'page' ? alphaTab.LayoutMode.Page : alphaTab.LayoutMode.Horizontal;
  s.display.staveProfile = view.standardNotation || drums ? alphaTab.StaveProfile.ScoreTab : alphaTab.StaveProfile.Tab;
  s.display.scale = view.zoom;
  const colours = themeFor(view.theme).score;
  const colour = (text: string) => alphaTab.model.Color.fromJson(text) ?? undefined;
  const r = s.display.resources;
  r.mainGlyphColor = colour(colours.glyph) ?? r.mainGlyphColor;
  r.secondaryGlyphColor = colour(colours.secondary) ?? r.secondaryGlyphColor;
  r.staffLineColor = colour(colours.staff) ?? r.staffLineColor;
  r.barSeparatorColor = colour(colours.barLine) ?? r.barSeparatorColor;
  r.barNumberColor = colour(colours.barNumber) ?? r.barNumberColor;
  r.scoreInfoColor = colour(colours.info) ?? r.scoreInfoColor;
}

/** How many view heights each piece of the rest of a song lays out. */
export const restScreens = 3;

/** How long the rest of a song waits for the first screen's frame on a page that draws none (hidden). */
export const restGuardMs = 1000;

// The rest of a song waits for the frame that shows the first screen itself:
// the frame queue's own guard (a tenth of a second) ran it ahead of that frame
// on a busy machine, and the first screen waited for the whole song again.
function afterOwnFrame(then: () => void): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    then();
  };
  if (typeof requestAnimationFrame !== 'function') {
    setTimeout(run, 0);
    return;
  }
  const guard = setTimeout(run, restGuardMs);
  requestAnimationFrame(() => {
    clearTimeout(guard);
    setTimeout(run, 0);
  });
}

export class ScoreRender {
  /** The score the last finished drawing shows; null while a drawing is on its way. */
  renderedScore: Score | null = null;
  /** The revision the last request drew (or, for a mixer change, passed over). */
  lastRevision = -1;
  private viewKey = '';
  private viewTracks = '';
  private drawnBars = 0;
  private seenRevision = -1;
  private seenScore: Score | null = null;
  private seenKey = '';
  private seenLoads = -1;
  // a first drawing that laid out the first screen only, whose rest is still to come
  private restPending = false;

  constructor(
    private readonly holder: EngineHolder,
    private readonly host: HTMLElement,
    private readonly midi: Pick<ScoreMidi, 'schedule' | 'drawFirst'>,
  ) {}

  /** Runs a render request when the revision or what is shown changed since the last one. */
  update(): void {
    // before the engine exists nothing is seen: its first request draws all
    if (!this.holder.engine) return;
    const { score, revision, loads } = editorDoc;
    const opened = loads !== this.seenLoads;
    if (opened) {
      // a newly opened score starts at its top, whatever the last one showed
      this.seenLoads = loads;
      this.host.scrollTo?.(0, 0);
    }
    const { key } = shown();
    if (revision === this.seenRevision && score === this.seenScore && key === this.seenKey) return;
    let mixerOnly = score === this.seenScore && key === this.seenKey && revision > this.seenRevision;
    for (let r = this.seenRevision + 1; mixerOnly && r <= revision; r++) mixerOnly = isMixerRevision(r);
    this.seenRevision = revision;
    this.seenScore = score;
    this.seenKey = key;
    // a mixer change draws nothing; pan and program ask for their MIDI themselves
    if (mixerOnly) {
      this.lastRevision = revision;
      return;
    }
    this.request(opened);
  }

  private request(opened: boolean): void {
    const e = this.holder.engine;
    if (!e) return;
    const { score } = editorDoc;
    const view = appState().view;
    const { tracks, key, drums } = shown();
    const s = e.settings;
    applyView(s, view, drums);
    const same = this.renderedScore === score && key === this.viewKey;
    // another track of the score drawn: the view goes to the cursor on it
    const otherTrack = !same && e.score === score && this.renderedScore === score && tracks.join() !== this.viewTracks;
    this.viewKey = key;
    this.viewTracks = tracks.join();
    if (!same) e.updateSettings();
    const lookup = e.renderer.boundsLookup;
    this.renderedScore = null;
    const midiStale = e.score === score && this.lastRevision !== editorDoc.revision;
    this.lastRevision = editorDoc.revision;
    const from = partialFrom(
      same,
      editorDoc.firstChangedBar,
      view.layout,
      s.core.enableLazyLoading,
      lookup as unknown as Lookup | null,
      this.drawnBars,
      score.masterBars.length,
    );
    attachBackingTrack(score);
    this.restPending = false;
    // a newly opened score is shown from its top: its first drawing needs only
    // the systems down to the view's bottom (a quarter more for the page's
    // margins); another track, down to a screen below the cursor's system.
    // A score an undo put back is drawn whole where the view stands.
    const firstScreen = ((opened && e.score !== score) || otherTrack) && from === null && view.layout === 'page' && s.core.enableLazyLoading;
    if (firstScreen) layOutFirstScreen(e.renderer, this.host.clientHeight * 1.25, otherTrack ? editorDoc.cursor.bar : 0);
    const draw = () => {
      if (from !== null) e.renderScore(score, tracks, { reuseViewport: true, firstChangedMasterBar: from });
      else e.renderScore(score, tracks);
    };
    // a newly shown score is drawn before its MIDI is made (a second or more for a long song)
    try {
      if (e.score !== score) this.midi.drawFirst(e, draw);
      else draw();
    } finally {
      if (firstScreen) dropFirstScreen(e.renderer);
    }
    if (midiStale && !inputStore.getState().recording) this.midi.schedule();
  }

  /** Takes note of a finished drawing. */
  finished(e: AlphaTabApi): void {
    // the first drawing is the start-up figure the benchmarks read
    const bars = e.score?.masterBars.length ?? 0;
    // bars not laid out yet are not drawn: an edit before the rest comes redraws whole
    const laid = barsLaidOut(e.renderer, bars);
    if (!this.renderedScore) diagLog('engine', laid < bars ? `render ${bars} bars, the first ${laid} laid out` : `render ${bars} bars`);
    this.renderedScore = e.score;
    this.drawnBars = laid;
    if (restFrom(e.renderer) !== null && !this.restPending) {
      this.restPending = true;
      afterOwnFrame(() => this.layOutRest(e));
    }
  }

  /** Lays out the bars the first drawing left, once it is on the screen. */
  private layOutRest(e: AlphaTabApi): void {
    if (!this.restPending || this.holder.engine !== e) return;
    this.restPending = false;
    const from = restFrom(e.renderer);
    const score = editorDoc.score;
    // a request since drew (or is drawing) anew
    if (from === null || e.score !== score || this.renderedScore !== score || shown().key !== this.viewKey) return;
    this.renderedScore = null;
    // the rest in pieces of a few screens, each after the frame of the one
    // before, so that keys typed meanwhile are not held up by the whole song
    layOutFirstScreen(e.renderer, this.host.clientHeight * restScreens, from);
    try {
      e.renderScore(score, shown().tracks, { reuseViewport: true, firstChangedMasterBar: from });
    } finally {
      dropFirstScreen(e.renderer);
    }
  }

  /** The drawing's bounds, when it shows the open score. */
  lookup(): Lookup | null {
    const e = this.holder.engine;
    if (!e || this.renderedScore !== editorDoc.score) return null;
    return (e.renderer.boundsLookup as unknown as Lookup | null) ?? null;
  }
}
