// Recent Files: find, open and prune the stored list. Removals are stored at
// once; closing undoes nothing.
import { useRef, useState } from 'preact/hooks';
import { inHost } from '../../base/bridge';
import { openFromPath } from '../../files/flows';
import { type RecentEntry, clearRecent, loadRecent, removeRecent } from '../../files/recent';
import { registerDialog } from '../../base/DialogHost';
import { Field, Modal } from '../../base/Modal';
import { appState } from '../../base/store';
import { findRecent, folderOf, noRecentText, recentTime } from './infoText';

export function RecentDialog() {
  const [list, setList] = useState<RecentEntry[]>(loadRecent);
  const [find, setFind] = useState('');
  const shown = findRecent(list, find);
  const findField = useRef<HTMLInputElement>(null);
  // the pressed button goes away with its row: keep the focus in the form, so Escape still closes it
  const keepFocus = () => findField.current?.focus();

  const open = (path: string) => {
    appState().openDialog(null);
    void openFromPath(path);
  };

  return (
    <Modal title={`Recent Files (${list.length}/50)`} wide>
      {!inHost && <p class="hint">In the browser files have no path; the recent list fills up in the desktop app.</p>}
      <Field label="Find">
        <input ref={findField} type="text" class="recent-find" placeholder="Name or folder" autofocus value={find} onInput={(e) => setFind(e.currentTarget.value)} />
        {list.length > 0 && (
          <button
            class="small"
            onClick={() => {
              clearRecent();
              setList([]);
              keepFocus();
            }}
          >
            Clear list
          </button>
        )}
      </Field>
      {shown.length > 0 ? (
        <div class="list recent">
          {shown.map((e) => (
            <div key={e.path} class="recent-row">
              <button class="list-item" data-tip={e.path} onClick={() => open(e.path)}>
                <b>{e.name}</b>
                <span class="folder">{folderOf(e)}</span>
                <span class="time">{recentTime(e.time)}</span>
              </button>
              <button
                class="small"
                data-tip="Remove from the list"
                aria-label="Remove from the list"
                onClick={() => {
                  removeRecent(e.path);
                  setList(loadRecent());
                  keepFocus();
                }}
              >
                ✕
              </button>
            </div>
          ))}
        </div>
      ) : (
        <p class="hint">{noRecentText(find)}</p>
      )}
    </Modal>
  );
}

registerDialog('recent', RecentDialog);
