// Take recording comes with the guitar input's page step; until then no take
// runs, so no player tick maps to a score tick.
export function takeScoreTick(_playerTick: number): number | null {
  return null;
}

// Starting and stopping a take come with the guitar input's page step; until
// then no take ever runs, so there is nothing to start or stop.
export function toggleTake(): void {}

export function stopTake(): void {}
