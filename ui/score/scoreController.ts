// The score view's engine instance and everything it does with it: render
// requests after each change, the debounced MIDI regeneration, the player's
// events, the editing overlays and the mouse.
import * as alphaTab from '@coderline/alphatab';
import type { AlphaTabApi } from '@coderline/alphatab';
import { type Cursor, cursorBeat, editStaff, toTrack } from '../editor/cursor';
import { editorDoc } from '../editor/editorDoc';
import type { Beat, Score } from '../editor/model';
import { stringCountOf } from '../editor/scoreParts';
import { barSpan, selectionRange } from '../editor/selection';
import { printTracks } from './print';
import { diagLog } from '../base/diag';
import { appState, appStore, playheadStore } from '../base/store';
import { inputStore } from '../guitar/stores';
import { takeScoreTick } from '../guitar/take';
import { applyPlayerMode, attachBackingTrack, resumeAt } from '../sound/backingTrack';
import { applyPlayerState, applyVolumes, isMixerRevision, seekTo } from '../sound/player';
import { isPlaying, onNextMidiLoad, setScoreEngine } from '../sound/engineSlot';
import { orderEngineOutput, warmOutput } from '../sound/outputOrder';
import {
  type Box,
  type Lookup,
  partialFrom,
  placeCursor,
  selectionBox,
  stringAtY,
  takeCursorLine,
  trackBarBounds,
  viewKeyOf,
} from './scoreGeometry';
import { removeCredit } from './credit';
import { keepLayoutBounded } from './layoutPrune';
import { themeFor } from '../themes/themes';
import { errorText } from '../base/errors';

export const midiDelayMs = 400;
/** How long after the first drawing behind the start screen the synthesiser starts. */
export const playerDelayMs = 500;

export function assetUrl(path: string): string {
  return new URL(import.meta.env.BASE_URL + path, location.href).href;
}

export interface Overlays {
  bar: HTMLElement;
  selections: HTMLElement;
  column: HTMLElement;
  cursor: HTMLElement;
  take: HTMLElement;
}

function place(el: HTMLElement, b: Box | null): void {
  el.classList.toggle('placed', !!b);
  if (!b) {
    el.style.display = 'none';
    return;
  }
  el.style.display = 'block';
  el.style.left = `${b.x}px`;
  el.style.top = `${b.y}px`;
  el.style.width = `${b.w}px`;
  el.style.height = `${b.h}px`;
}


export class ScoreController {
  engine: AlphaTabApi | null = null;
  renderedScore: Score | null = null;
  viewKey = '';
  lastRevision = -1;
  midiTimer: ReturnType<typeof setTimeout> | null = null;
  /** A newly shown score whose MIDI is made once it is drawn. */
  private midiAfterDraw = false;
  lastPlayedBeat: Beat | null = null;
  dragging = false;
  private drawnBars = 0;
  private seenRevision = -1;
  private seenScore: Score | null = null;
  private seenKey = '';
  private seenLoads = -1;
  // the cursor moved while no drawing could place it: scroll to it once drawn
  private scrollPending = false;
  private watcher: MutationObserver | null = null;
  private offs: (() => void)[] = [];

  constructor(
    readonly host: HTMLElement,
    readonly drawing: HTMLElement,
    readonly overlays: Overlays,
  ) {}

  // ---- creation and teardown ---------------------------------------------------

  create(): void {
    const s = new alphaTab.Settings();
    s.core.fontDirectory = assetUrl('font/');
    s.core.includeNoteBounds = true;
    // the page patches engine behaviour, which a worker's own copy would not see
    s.core.useWorkers = false;
    // the synthesiser (audio context, SoundFont, worklet) comes after the first
    // drawing: at once for a shown score, a moment later behind the start screen
    s.player.playerMode = alphaTab.PlayerMode.Disabled;
    s.player.soundFont = assetUrl('soundfont/sonivox.sf2');
    s.player.scrollElement = this.host;
    s.player.enableCursor = true;
    s.player.enableUserInteraction = false;
    s.player.enableElementHighlighting = true;
    // following playback keeps some of the music before the play head in view,
    // so the cursor and the bar just played are not cut off at the edge
    s.player.scrollOffsetX = -120;
    s.player.scrollOffsetY = -40;
    // only playback is followed: a redraw while stopped leaves the view where
    // the user or the edit cursor put it
    s.player.scrollMode = alphaTab.ScrollMode.Off;
    let e: AlphaTabApi;
    try {
      e = new alphaTab.AlphaTabApi(this.drawing, s);
    } catch (err) {
      // no engine here (a page without the browser features it needs): the view stays empty
      diagLog('engine', `error ${errorText(err)}`);
      return;
    }
    this.watcher = new MutationObserver(() => removeCredit(this.drawing));
    this.watcher.observe(this.drawing, { childList: true, subtree: true });
    this.engine = e;
    this.offs.push(keepLayoutBounded(e));
    setScoreEngine(e, { reload: () => this.scheduleMidi(), flush: () => this.flushMidi() });
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    const on = (emitter: { on(h: any): () => void }, h: (a: any) => void) => this.offs.push(emitter.on(h));
    on(e.renderFinished, () => {
      // the first drawing is the start-up figure the benchmarks read
      if (!this.renderedScore) diagLog('engine', `render ${e.score?.masterBars.length ?? 0} bars`);
      this.renderedScore = e.score;
      this.drawnBars = e.score?.masterBars.length ?? 0;
      this.renders++;
      this.drawEditCursor(this.scrollPending);
      if (this.midiAfterDraw) requestAnimationFrame(() => setTimeout(() => this.flushMidi(), 0));
      if (!appState().start) this.startPlayer();
      else this.startPlayerWhenIdle();
    });
    // a cursor move is drawn at once, while the page is still laid out, ahead
    // of the frame's own redraw
    this.offs.push(
      editorDoc.subscribe(() => {
        // an edit is drawn by the engine's next render, with new bounds
        if (editorDoc.revision === this.lastRevision) this.drawEditCursor(true);
      }),
    );
    this.offs.push(
      appStore.subscribe((state) => {
        if (!state.start && this.renderedScore) this.startPlayer();
      }),
    );
    on(e.playerReady, () => {
      if (orderEngineOutput(e) && !isPlaying(e)) warmOutput(e);
      appState().setPlayer({ ready: true });
      // the engine sets every track to volume/16 right after this event's handlers
      queueMicrotask(() => applyVolumes(e));
    });
    on(e.error, (err: unknown) => diagLog('engine', `error ${errorText(err)}`));
    on(e.midiLoaded, () => this.onMidiLoaded());
    on(e.playedBeatChanged, (beat: Beat) => {
      this.lastPlayedBeat = beat;
    });
    on(e.playerPositionChanged, (a: alphaTab.synth.PositionChangedEventArgs) => {
      if (inputStore.getState().recording) this.queueTakeCursor(a.currentTick);
      else place(this.overlays.take, null);
    });
    on(e.activeBeatsChanged, (a: alphaTab.synth.ActiveBeatsChangedEventArgs) => {
      if (!isPlaying(e)) return;
      const first = a.activeBeats[0] ?? this.lastPlayedBeat;
      playheadStore.getState().set(first ? first.voice.bar.index : null, a.activeBeats);
    });
    on(e.playerStateChanged, (a: alphaTab.synth.PlayerStateChangedEventArgs) => this.onState(a));
    on(e.error, (err: unknown) => appState().say(`Rendering error: ${errorText(err)}`));
  }

  private playerStarted = false;

  /** Turns the player on, once. */
  startPlayer(): void {
    if (this.playerStarted || !this.engine) return;
    this.playerStarted = true;
    applyPlayerMode(true);
  }

  private idleStart: number | null = null;

  private startPlayerWhenIdle(): void {
    if (this.playerStarted || this.idleStart !== null) return;
    const go = () => {
      this.idleStart = null;
      this.startPlayer();
    };
    // a moment for the start screen's own work (WebKit's idle callbacks can wait far longer)
    this.idleStart = window.setTimeout(go, playerDelayMs);
  }

  destroy(): void {
    if (this.idleStart !== null) {
      clearTimeout(this.idleStart);
      this.idleStart = null;
    }
    setScoreEngine(null);
    if (this.midiTimer !== null) clearTimeout(this.midiTimer);
    this.midiTimer = null;
    for (const off of this.offs.splice(0)) off();
    this.watcher?.disconnect();
    this.engine?.destroy();
    this.engine = null;
  }

  // ---- render requests -------------------------------------------------------------

  private shown(): { tracks: number[]; key: string; drums: boolean } {
    const { score, cursor } = editorDoc;
    const view = appState().view;
    const tracks = printTracks(score, cursor.track, view.multitrack);
    const drums = tracks.some((t) => !!score.tracks[t]?.staves[0]?.isPercussion);
    const theme = themeFor(view.theme).id;
    const key = viewKeyOf({ tracks, layout: view.layout, standardNotation: view.standardNotation, zoom: view.zoom, theme });
    return { tracks, key, drums };
  }

  /** Runs a render request when the revision or what is shown changed since the last one. */
  update(): void {
    // before the engine exists nothing is seen: its first request draws all
    if (!this.engine) return;
    const { score, revision, loads } = editorDoc;
    if (loads !== this.seenLoads) {
      // a newly opened score starts at its top, whatever the last one showed
      this.seenLoads = loads;
      this.host.scrollTo?.(0, 0);
    }
    const { key } = this.shown();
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
    this.request();
  }

  request(): void {
    const e = this.engine;
    if (!e) return;
    const { score } = editorDoc;
    const view = appState().view;
    const { tracks, key, drums } = this.shown();
    const s = e.settings;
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
    const same = this.renderedScore === score && key === this.viewKey;
    this.viewKey = key;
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
    // a newly shown score is drawn before its MIDI is made (a second or more for a long song)
    const fresh = e.score !== score;
    if (fresh) {
      this.midiAfterDraw = false;
      (e as { loadMidiForScore: () => void }).loadMidiForScore = () => {
        this.midiAfterDraw = true;
      };
    }
    try {
      if (from !== null) e.renderScore(score, tracks, { reuseViewport: true, firstChangedMasterBar: from });
      else e.renderScore(score, tracks);
    } finally {
      if (fresh) delete (e as { loadMidiForScore?: () => void }).loadMidiForScore;
    }
    if (midiStale && !inputStore.getState().recording) this.scheduleMidi();
  }

  // ---- MIDI regeneration --------------------------------------------------------------

  scheduleMidi(): void {
    if (inputStore.getState().recording) return;
    if (this.midiTimer !== null) clearTimeout(this.midiTimer);
    this.midiTimer = setTimeout(() => {
      this.midiTimer = null;
      // a take that began meanwhile loaded the MIDI itself; a reload now would stop its playback
      if (this.engine && !inputStore.getState().recording) this.reloadMidi(this.engine);
    }, midiDelayMs);
  }

  /** Makes the MIDI of a newly shown score now, if it is still to be made. */
  flushMidi(): void {
    if (!this.midiAfterDraw || !this.engine) return;
    this.midiAfterDraw = false;
    this.engine.loadMidiForScore();
  }

  reloadMidi(e: AlphaTabApi): void {
    const wasPlaying = isPlaying(e);
    const tick = e.tickPosition;
    if (wasPlaying) onNextMidiLoad(e, () => resumeAt(e, tick, true));
    e.loadMidiForScore();
  }

  private onMidiLoaded(): void {
    const e = this.engine;
    if (!e) return;
    // the player's own start may have made it already
    this.midiAfterDraw = false;
    const tracks = e.score?.tracks ?? [];
    const muted = tracks.filter((t) => t.playbackInfo.isMute).map((t) => t.index);
    diagLog('engine', `midi loaded; muted tracks ${JSON.stringify(muted)} masterVolume=${e.masterVolume}`);
    applyPlayerState(e);
  }

  private onState(a: alphaTab.synth.PlayerStateChangedEventArgs): void {
    const e = this.engine;
    if (!e) return;
    const playing = a.state === alphaTab.synth.PlayerState.Playing;
    e.settings.player.scrollMode = playing ? alphaTab.ScrollMode.Continuous : alphaTab.ScrollMode.Off;
    diagLog('engine', `state ${a.state} stopped=${a.stopped} tick=${e.tickPosition} masterVolume=${e.masterVolume}`);
    appState().setPlayer({ playing });
    if (playing) return;
    playheadStore.getState().set(null, []);
    place(this.overlays.take, null);
    const beat = this.lastPlayedBeat;
    const { score, cursor } = editorDoc;
    if (a.stopped || !beat || beat.voice.bar.staff.track.score !== score) return;
    const bar = beat.voice.bar;
    // the cursor edits voice 0: a beat of another voice maps to voice 0's beat at its time
    const voice0 = bar.voices[0]?.beats ?? [];
    let index = beat.index;
    if (beat.voice.index !== 0) {
      index = 0;
      voice0.forEach((b, k) => {
        if (b.displayStart <= beat.displayStart) index = k;
      });
    }
    const target: Cursor = { track: bar.staff.track.index, bar: bar.index, beat: index, string: cursor.string };
    if (target.track === cursor.track) {
      editorDoc.setCursor(target);
    } else {
      const moved = toTrack(score, target, cursor.track);
      editorDoc.setCursor(moved);
    }
  }

  // ---- overlays --------------------------------------------------------------------------

  private lookup(): Lookup | null {
    const e = this.engine;
    if (!e || this.renderedScore !== editorDoc.score) return null;
    return (e.renderer.boundsLookup as unknown as Lookup | null) ?? null;
  }

  private renders = 0;
  private drawnKey = '';

  drawEditCursor(scroll: boolean): void {
    const lookup = this.lookup();
    const { score, cursor, selection } = editorDoc;
    // the same cursor on the same drawing is already placed: no second
    // placement, and no layout forced by scrolling to it again
    const key = JSON.stringify([this.renders, !!lookup, appState().view.zoom, cursor, selection]);
    if (key === this.drawnKey) return;
    this.drawnKey = key;
    const o = this.overlays;
    const placed = lookup
      ? placeCursor(lookup, cursorBeat(score, cursor), cursor, stringCountOf(editStaff(score, cursor.track)), appState().view.zoom)
      : null;
    place(o.cursor, placed?.box ?? null);
    place(o.column, placed?.column ?? null);
    place(o.bar, placed?.bar ?? null);
    if (placed && scroll) o.cursor.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    if (scroll) this.scrollPending = !placed;
    this.drawSelection();
  }

  drawSelection(): void {
    const box = this.overlays.selections;
    box.replaceChildren();
    const lookup = this.lookup();
    const { score, selection } = editorDoc;
    if (!selection || !lookup) return;
    const { from, to } = selectionRange(selection);
    for (let bar = from.bar; bar <= to.bar; bar++) {
      const beats = editStaff(score, selection.track)?.bars[bar]?.voices[0]?.beats ?? [];
      const [first, last] = barSpan(score, selection.track, from, to, bar);
      const rect = selectionBox(lookup, beats, bar, selection.track, first, last);
      if (!rect) continue;
      const el = document.createElement('div');
      el.className = 'edit-selection';
      place(el, rect);
      box.appendChild(el);
    }
  }

  // The player reports its position every few milliseconds; the take cursor
  // (which scrolls, and so lays the page out) is drawn once a frame, so the
  // page's thread stays free to pass the synthesiser's samples on.
  private takeTick: number | null = null;
  queueTakeCursor(playerTick: number): void {
    const first = this.takeTick === null;
    this.takeTick = playerTick;
    if (!first) return;
    requestAnimationFrame(() => {
      const tick = this.takeTick;
      this.takeTick = null;
      if (tick !== null && inputStore.getState().recording) this.drawTakeCursor(tick);
    });
  }

  drawTakeCursor(playerTick: number): void {
    const scoreTick = takeScoreTick(playerTick);
    const lookup = this.lookup();
    if (scoreTick === null || !lookup) return;
    const { score, cursor } = editorDoc;
    const beatsOf = (bar: number) => editStaff(score, cursor.track)?.bars[bar]?.voices[0]?.beats ?? [];
    const line = takeCursorLine(lookup, score.masterBars, beatsOf, cursor.track, scoreTick);
    if (!line) return;
    place(this.overlays.take, line);
    this.overlays.take.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }

  // ---- mouse ---------------------------------------------------------------------------------

  hitTest(ev: MouseEvent): { beat: Beat; cursor: Cursor } | null {
    const e = this.engine;
    const lookup = this.lookup();
    if (!e || !lookup) return null;
    const box = this.drawing.getBoundingClientRect();
    const x = ev.clientX - box.left;
    const y = ev.clientY - box.top;
    const beat = e.renderer.boundsLookup?.getBeatAtPos(x, y) ?? null;
    if (!beat) return null;
    const track = beat.voice.bar.staff.track.index;
    const bar = beat.voice.bar.index;
    const n = stringCountOf(editStaff(editorDoc.score, track));
    const bars = trackBarBounds(lookup, bar, track);
    let string = bars.length ? stringAtY(bars[bars.length - 1], n, y) : null;
    if (string === null) string = track === editorDoc.cursor.track ? editorDoc.cursor.string : n;
    return { beat, cursor: { track, bar, beat: beat.index, string } };
  }

  down(ev: MouseEvent): void {
    if (ev.button !== 0 && editorDoc.selection) return;
    const hit = this.hitTest(ev);
    if (!hit) return;
    const selecting = appState().view.selection;
    if (selecting && ev.button === 0 && ev.shiftKey && hit.cursor.track === editorDoc.cursor.track) {
      editorDoc.extendTo(hit.cursor);
    } else {
      editorDoc.setCursor(hit.cursor);
    }
    this.dragging = selecting && ev.button === 0;
    const e = this.engine;
    if (e && isPlaying(e) && e.tickCache) seekTo(e.tickCache.getBeatStart(hit.beat));
  }

  move(ev: MouseEvent): void {
    if (!this.dragging) return;
    if ((ev.buttons & 1) === 0) {
      this.dragging = false;
      return;
    }
    const hit = this.hitTest(ev);
    const c = editorDoc.cursor;
    if (hit && hit.cursor.track === c.track && (hit.cursor.bar !== c.bar || hit.cursor.beat !== c.beat)) {
      editorDoc.extendTo(hit.cursor);
    }
  }

  up(): void {
    this.dragging = false;
  }

  contextMenu(ev: MouseEvent): void {
    ev.preventDefault();
    appState().setMenu({ x: ev.clientX, y: ev.clientY });
  }
}
