// Keyboard Shortcuts: the key map by group, read afresh at every drawing so
// that stored overrides show even before key dispatch takes them up.
import { commandById } from './commands';
import { registerDialog } from '../base/DialogHost';
import { keyLabel, loadKeymap } from '../base/keymap';
import { Modal } from '../base/Modal';
import { shortcutGroups } from '../dialogs/info/infoText';

export function ShortcutsDialog() {
  const keymap = loadKeymap();
  return (
    <Modal title="Keyboard Shortcuts" wide>
      <p class="hint">Digits 0–9 enter the fret on the current string; two digits typed quickly make frets 10–30.</p>
      <div class="shortcut-groups">
        {shortcutGroups(keymap).map((g) => (
          <section key={g.title}>
            <h3>{g.title}</h3>
            {g.ids.map((id) => (
              <div key={id} class="shortcut" data-id={id}>
                <span>{commandById.get(id)?.label ?? id}</span>
                <span class="kbd">
                  {keymap[id].map((c, i) => (
                    <>
                      {i > 0 && '  '}
                      <span>{keyLabel(c)}</span>
                    </>
                  ))}
                </span>
              </div>
            ))}
          </section>
        ))}
      </div>
    </Modal>
  );
}

registerDialog('shortcuts', ShortcutsDialog);
