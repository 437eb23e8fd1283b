// Comes with its own step; the frame shows it only while a menu position is set.
export function ContextMenu() {
  return null;
}
