// The score view comes with its own step; until then only its region is drawn.
export function ScoreView() {
  return <div class="score-host" />;
}
