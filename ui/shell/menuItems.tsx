// What the menu bar and the context menu draw for a list of entries, and the
// shortcut text beside a command.
import { type Command, commandById } from './commands';
import type { Keymap } from '../base/keymap';
import { isMac, keyLabel, loadKeymap } from '../base/keymap';
import { separator } from './menus';

// Read once: a changed stored key map shows in the labels after a reload.
const labelKeymap: Keymap = loadKeymap();

/** The label of a command's first binding, or the empty text. */
export function shortcutLabel(id: string, keymap: Keymap = labelKeymap, mac = isMac): string {
  const combos = keymap[id];
  return combos && combos.length > 0 ? keyLabel(combos[0], mac) : '';
}

export function MenuItems({
  items,
  onChoose,
  active = -1,
}: {
  items: readonly string[];
  onChoose: (command: Command) => void;
  /** The entry the keyboard stands on, -1 for none. */
  active?: number;
}) {
  return (
    <>
      {items.map((id, i) => {
        if (id === separator) return <hr key={`sep-${i}`} />;
        const command = commandById.get(id);
        if (!command) return null;
        return (
          <button
            key={`${id}-${i}`}
            type="button"
            class={i === active ? 'menu-item active' : 'menu-item'}
            data-command={id}
            onClick={() => onChoose(command)}
          >
            <span class="check">{command.checked?.() ? '✓' : ''}</span>
            <span class="label">{command.label}</span>
            <span class="kbd">{shortcutLabel(id)}</span>
          </button>
        );
      })}
    </>
  );
}
