// The player's events: its readiness and state in the app's store, the play
// head's bar and beats, the take cursor while recording, and the edit cursor
// left where a pause stopped.
import * as alphaTab from '@coderline/alphatab';
import type { AlphaTabApi } from '@coderline/alphatab';
import { type Cursor, toTrack } from '../editor/cursor';
import { editorDoc } from '../editor/editorDoc';
import type { Beat } from '../editor/model';
import { diagLog } from '../base/diag';
import { appState, playheadStore } from '../base/store';
import { inputStore } from '../guitar/stores';
import { isPlaying } from '../sound/engineSlot';
import { orderEngineOutput, warmOutput } from '../sound/outputOrder';
import outputWorkletUrl from '../sound/outputWorklet.ts?worker&url';
import { applyVolumes } from '../sound/player';
import type { ScoreOverlays } from './scoreOverlays';

export class PlayerEvents {
  private lastPlayedBeat: Beat | null = null;

  constructor(private readonly take: Pick<ScoreOverlays, 'queueTakeCursor' | 'hideTakeCursor'>) {}

  /** Listens to `e`'s player; gives the unsubscribes. */
  listen(e: AlphaTabApi): (() => void)[] {
    return [
      e.playerReady.on(() => {
        if (orderEngineOutput(e, outputWorkletUrl) && !isPlaying(e)) warmOutput(e);
        appState().setPlayer({ ready: true });
        // the engine sets every track to volume/16 right after this event's handlers
        queueMicrotask(() => applyVolumes(e));
      }),
      e.playedBeatChanged.on((beat: Beat) => {
        this.lastPlayedBeat = beat;
      }),
      e.playerPositionChanged.on((a: alphaTab.synth.PositionChangedEventArgs) => {
        if (inputStore.getState().recording) this.take.queueTakeCursor(a.currentTick);
        else this.take.hideTakeCursor();
      }),
      e.activeBeatsChanged.on((a: alphaTab.synth.ActiveBeatsChangedEventArgs) => {
        if (!isPlaying(e)) return;
        const first = a.activeBeats[0] ?? this.lastPlayedBeat;
        playheadStore.getState().set(first ? first.voice.bar.index : null, a.activeBeats);
      }),
      e.playerStateChanged.on((a: alphaTab.synth.PlayerStateChangedEventArgs) => this.onState(e, a)),
    ];
  }

  private onState(e: AlphaTabApi, a: alphaTab.synth.PlayerStateChangedEventArgs): void {
    const playing = a.state === alphaTab.synth.PlayerState.Playing;
    e.settings.player.scrollMode = playing ? alphaTab.ScrollMode.Continuous : alphaTab.ScrollMode.Off;
    diagLog('engine', `state ${a.state} stopped=${a.stopped} tick=${e.tickPosition} masterVolume=${e.masterVolume}`);
    appState().setPlayer({ playing });
    if (playing) return;
    playheadStore.getState().set(null, []);
    this.take.hideTakeCursor();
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
}
