// The forwarding of the player's MIDI events to an external output comes with
// its own step; until then only the page's synthesiser sounds, so these have
// nothing to do.
import type { AlphaTabApi } from '@coderline/alphatab';

export function attachMidiOutput(_engine: AlphaTabApi | null): void {}

export function externalSeek(_tick: number): void {}

export function sendMixerState(_track: number): void {}
