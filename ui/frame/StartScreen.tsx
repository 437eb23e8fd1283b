// Comes with its own step.
export function StartScreen() {
  return null;
}
