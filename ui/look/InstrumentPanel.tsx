// Comes with its own step; until then only its region is drawn.
import './ScalesDialog';

export function InstrumentPanel() {
  return <div class="instrument" />;
}
