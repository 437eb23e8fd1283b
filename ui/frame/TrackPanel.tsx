// Comes with its own step; until then only its region is drawn.
export function TrackPanel() {
  return <div class="track-panel" />;
}
