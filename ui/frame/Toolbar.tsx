// Comes with its own step; until then only its region is drawn.
export function Toolbar() {
  return <div class="toolbar" />;
}
