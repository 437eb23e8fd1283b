// Comes with its own step.
export function TooltipLayer() {
  return null;
}
