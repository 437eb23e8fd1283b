// Copy Bars, Cut Bars and Clear Bars: one dialog in three modes over a range of bars.
import { useState } from 'preact/hooks';
import { clearBarRange } from '../../editor/barOps';
import { registerDialog } from '../../base/DialogHost';
import { Field, Modal } from '../../base/Modal';
import { appState } from '../../base/store';
import { type BarRange, BarRangeFields, barNumber, barRange, useStart } from './barFields';
import { type TrackChoice, copiedText } from './barTexts';

type Mode = 'copy' | 'cut' | 'clear';

const titles: Record<Mode, string> = { copy: 'Copy Bars', cut: 'Cut Bars', clear: 'Clear Bars' };

function RangeDialog({ mode }: { mode: Mode }) {
  const [start, doc] = useStart((d) => barNumber(d.cursor.bar));
  const [range, setRange] = useState<BarRange>({ from: start, to: start });
  const [tracks, setTracks] = useState<TrackChoice>(mode === 'copy' ? 'all' : 'one');
  const bars = doc.score.masterBars.length;

  const ok = () => {
    const { first, last } = barRange(range.from, range.to, doc.score.masterBars.length);
    const all = tracks === 'all';
    if (mode === 'copy') {
      doc.copy(first, last, all);
      appState().say(copiedText(first, last, all));
    } else if (mode === 'cut') {
      doc.cut(first, last);
    } else {
      doc.run(clearBarRange(first, last, all));
    }
  };

  return (
    <Modal title={titles[mode]} onOk={ok}>
      <BarRangeFields range={range} bars={bars} onChange={setRange} />
      {mode === 'cut' ? (
        <p class="hint">Cut removes the bars on all tracks.</p>
      ) : (
        <Field label="Tracks">
          <select id="bar-tracks" value={tracks} onChange={(e) => setTracks(e.currentTarget.value as TrackChoice)}>
            <option value="all">All tracks</option>
            <option value="one">Active track only</option>
          </select>
        </Field>
      )}
    </Modal>
  );
}

registerDialog('copyBars', () => <RangeDialog mode="copy" />);
registerDialog('cutBars', () => <RangeDialog mode="cut" />);
registerDialog('clearBars', () => <RangeDialog mode="clear" />);
