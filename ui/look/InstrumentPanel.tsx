// Comes with its own step; until then only its region is drawn.
export function InstrumentPanel() {
  return <div class="instrument" />;
}
