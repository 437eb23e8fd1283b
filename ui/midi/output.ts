// The forwarding of the player's MIDI events to an external output comes with
// its own step; until then only the page's synthesiser sounds, so these have
// nothing to do.
import type { AlphaTabApi } from '@coderline/alphatab';

export function attachMidiOutput(_engine: AlphaTabApi | null): void {}

export function externalSeek(_tick: number): void {}

export function sendMixerState(_track: number): void {}

export function applyOutputRouting(): void {}

export function externalPanic(): void {}

// The choice of a sound output comes with the MIDI output's page step; until
// then the page's own synthesiser is the only output.
export async function selectOutput(_name: string): Promise<void> {}

/** Selects the chosen external output again after a take; built with the MIDI output page. */
export function reopenOutput(): void {}
