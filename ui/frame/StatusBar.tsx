// Comes with its own step; until then only its region is drawn.
export function StatusBar() {
  return <div class="statusbar" />;
}
