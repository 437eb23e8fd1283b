// Check Bar Duration: lists the bars that are too short or too long; a row
// takes the cursor there.
import { editorDoc } from '../../editor/editorDoc';
import { registerDialog } from '../../base/DialogHost';
import { Modal } from '../../base/Modal';
import { appState } from '../../base/store';
import { type BarProblem, barProblems, problemText } from './barCheck';

function goTo(p: BarProblem): void {
  // the cursor's string is kept; setCursor clamps it to the track
  editorDoc.setCursor({ ...editorDoc.cursor, track: p.track, bar: p.bar, beat: 0 });
  appState().openDialog(null);
}

export function BarCheckDialog() {
  // drawn again by the host after every document change, so the list stays current
  const score = editorDoc.score;
  const problems = barProblems(score);
  return (
    <Modal title="Check Bar Duration">
      {problems.length === 0 ? (
        <p class="hint">All bars match their time signature.</p>
      ) : (
        <div class="list bar-check">
          {problems.map((p) => (
            <button key={`${p.track}:${p.bar}`} type="button" class="list-item" onClick={() => goTo(p)}>
              {problemText(score, p)}
            </button>
          ))}
        </div>
      )}
    </Modal>
  );
}

registerDialog('barCheck', BarCheckDialog);
