// Score Information: the ten text fields of the score's header.
import { useState } from 'preact/hooks';
import { editorDoc } from '../../editor/editorDoc';
import { type ScoreInfo, scoreInfoFields, setScoreInfo } from '../../editor/trackOps';
import { registerDialog } from '../../base/DialogHost';
import { Field, Modal } from '../../base/Modal';

export const scoreInfoLabels: Readonly<Record<keyof ScoreInfo, string>> = {
  title: 'Title',
  subTitle: 'Subtitle',
  artist: 'Artist',
  album: 'Album',
  words: 'Lyrics by',
  music: 'Music by',
  copyright: 'Copyright',
  tab: 'Tabbed by',
  instructions: 'Instructions',
  notices: 'Notices',
};

export function scoreInfoOf(score = editorDoc.score): ScoreInfo {
  const info = {} as ScoreInfo;
  for (const f of scoreInfoFields) info[f] = score[f] ?? '';
  return info;
}

export function ScoreInfoDialog() {
  const [info, setInfo] = useState(scoreInfoOf);
  // as typed: blanks are kept, an empty field stores the empty text
  const ok = () => editorDoc.run(setScoreInfo(info));
  return (
    <Modal title="Score Information" onOk={ok}>
      {scoreInfoFields.map((f) => (
        <Field key={f} label={scoreInfoLabels[f]}>
          <input class="grow" name={f} value={info[f]} onInput={(e) => {
            const v = e.currentTarget.value;
            setInfo((i) => ({ ...i, [f]: v }));
          }} />
        </Field>
      ))}
    </Modal>
  );
}

registerDialog('scoreInfo', ScoreInfoDialog);
