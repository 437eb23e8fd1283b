// A stand-in for the notation engine's player: events fire when the test
// says so, and play/pause only change the state.
type Handler<T> = (a: T) => void;

export function emitter<T>() {
  const handlers = new Set<Handler<T>>();
  return {
    on(h: Handler<T>) {
      handlers.add(h);
      return () => handlers.delete(h);
    },
    fire(a: T) {
      for (const h of [...handlers]) h(a);
    },
    get count() {
      return handlers.size;
    },
  };
}

/** The events the MIDI output listens to on every engine the page gets. */
export function outputEvents() {
  return {
    midiEventsPlayed: emitter<{ events: unknown[] }>(),
    playerPositionChanged: emitter<{ currentTick: number; isSeek: boolean; currentTime?: number }>(),
    playerStateChanged: emitter<{ state: number; stopped: boolean }>(),
  };
}

// like the engine's: a handler added after a load is called at once
function loadedEmitter() {
  const base = emitter<unknown>();
  return {
    ...base,
    on(h: Handler<unknown>) {
      const off = base.on(h);
      h({});
      return off;
    },
  };
}

export function fakeEngine() {
  const e = {
    playerState: 0,
    tickPosition: 0,
    playbackRange: null as unknown,
    tickCache: null as unknown,
    metronomeVolume: 0,
    countInVolume: 0,
    plays: 0,
    // the worklet output's buffer, and what it was at each play
    player: { instance: { output: { _bufferTimeInMilliseconds: 500 } } },
    buffersAtPlay: [] as number[],
    midiLoaded: loadedEmitter(),
    ...outputEvents(),
    loadMidiForScore() {
      queueMicrotask(() => e.midiLoaded.fire({}));
    },
    changeTrackMute() {},
    play() {
      e.plays++;
      e.buffersAtPlay.push(e.player.instance.output._bufferTimeInMilliseconds);
      e.playerState = 1;
      e.playerStateChanged.fire({ state: 1, stopped: false });
    },
    pause() {
      e.playerState = 0;
      e.playerStateChanged.fire({ state: 0, stopped: false });
    },
  };
  return e;
}
