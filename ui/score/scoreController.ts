// The score view's engine instance, tied to its parts: the render requests,
// the MIDI regeneration, the player's events, the editing overlays and the mouse.
import type { AlphaTabApi } from '@coderline/alphatab';
import { editorDoc } from '../editor/editorDoc';
import { diagLog } from '../base/diag';
import { errorText } from '../base/errors';
import { appState, appStore } from '../base/store';
import { afterNextFrame } from '../base/afterFrame';
import { holdReleaseWhile, openStillBusy, releaseAfterOpen } from '../base/memoryRelease';
import { isPlaying, setScoreEngine } from '../sound/engineSlot';
import { PlayerStart, createEngine, probeDrumKitWhenIdle, watchCredit } from './engineLifetime';
import { keepLayoutBounded } from './layoutPrune';
import { PlayerEvents } from './playerEvents';
import { ScoreMidi } from './scoreMidi';
import { ScoreMouse } from './scoreMouse';
import { type Overlays, ScoreOverlays } from './scoreOverlays';
import { ScoreRender } from './scoreRender';

export class ScoreController {
  engine: AlphaTabApi | null = null;
  private readonly playerStart = new PlayerStart(this);
  private readonly midi = new ScoreMidi(this);
  private readonly render: ScoreRender;
  private readonly marks: ScoreOverlays;
  private readonly player: PlayerEvents;
  private readonly mouse: ScoreMouse;
  private offs: (() => void)[] = [];
  // the score view's width at the last drawing
  private drawnWidth: number | null = null;

  constructor(
    readonly host: HTMLElement,
    readonly drawing: HTMLElement,
    readonly overlays: Overlays,
  ) {
    this.render = new ScoreRender(this, host, this.midi);
    const lookup = () => this.render.lookup();
    this.marks = new ScoreOverlays(overlays, lookup);
    this.player = new PlayerEvents(this.marks);
    this.mouse = new ScoreMouse(this, drawing, lookup);
  }

  create(): void {
    const e = createEngine(this.host, this.drawing);
    if (!e) return;
    this.offs.push(watchCredit(this.drawing));
    this.engine = e;
    holdReleaseWhile(() => isPlaying(e));
    this.offs.push(keepLayoutBounded(e));
    setScoreEngine(e, { reload: () => this.midi.schedule(), flush: () => this.midi.flush() });
    this.offs.push(
      e.renderFinished.on(() => {
        openStillBusy();
        this.render.finished(e);
        // a narrower or wider window moves every bar: the cursor is brought back
        // into view, but not while the view follows playback
        const width = this.host.clientWidth;
        const resized = this.drawnWidth !== null && width !== this.drawnWidth && !appState().player.playing;
        this.drawnWidth = width;
        this.marks.redrawn(resized);
        if (appState().start) {
          this.playerStart.whenIdle();
          probeDrumKitWhenIdle();
        }
        // the player and the MIDI (half a second or more for a long song) wait
        // until the drawing is on the screen
        afterNextFrame(() => {
          if (!this.startPlayer()) this.midi.flush();
        });
      }),
    );
    // a cursor move is drawn at once, while the page is still laid out, ahead
    // of the frame's own redraw; so is a newly opened score asked of the
    // engine in its load's own task, not a frame later after the panels
    let loads = editorDoc.loads;
    this.offs.push(
      editorDoc.subscribe(() => {
        if (editorDoc.loads !== loads) {
          loads = editorDoc.loads;
          releaseAfterOpen();
          this.update();
        }
        // an edit is drawn by the engine's next render, with new bounds
        else if (editorDoc.revision === this.render.lastRevision) this.marks.drawEditCursor(true);
      }),
    );
    this.offs.push(
      appStore.subscribe((state, prev) => {
        if (!state.start && prev.start && this.render.renderedScore) afterNextFrame(() => this.startPlayer());
      }),
    );
    this.offs.push(
      e.error.on((err: unknown) => diagLog('engine', `error ${errorText(err)}`)),
      e.error.on((err: unknown) => appState().say(`Rendering error: ${errorText(err)}`)),
      e.midiLoaded.on(() => this.midi.loaded()),
      e.midiLoaded.on(openStillBusy),
      e.playerReady.on(openStillBusy),
      ...this.player.listen(e),
    );
  }

  /** Turns the player on once the start screen is gone; true when it did so now. */
  private startPlayer(): boolean {
    if (appState().start || !this.playerStart.now()) return false;
    // its start made the shown score's MIDI
    this.midi.passOver();
    return true;
  }

  destroy(): void {
    this.playerStart.cancel();
    setScoreEngine(null);
    this.midi.cancel();
    for (const off of this.offs.splice(0)) off();
    this.engine?.destroy();
    this.engine = null;
  }

  /** Runs a render request when the revision or what is shown changed since the last one. */
  update(): void {
    this.render.update();
  }

  drawEditCursor(scroll: boolean): void {
    this.marks.drawEditCursor(scroll);
  }

  down(ev: MouseEvent): void {
    this.mouse.down(ev);
  }

  move(ev: MouseEvent): void {
    this.mouse.move(ev);
  }

  up(): void {
    this.mouse.up();
  }

  contextMenu(ev: MouseEvent): void {
    this.mouse.contextMenu(ev);
  }
}
