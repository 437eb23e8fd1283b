// Comes with its own step; until then only its region is drawn.
export function MenuBar() {
  return <div class="menubar" />;
}
