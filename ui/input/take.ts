// Take recording comes with the guitar input's page step; until then no take
// runs, so no player tick maps to a score tick.
export function takeScoreTick(_playerTick: number): number | null {
  return null;
}
