// A toolbar button bound to a command of the table: a click does what the
// menus and the keys do; the tooltip and key cap come from the table.
import type { ComponentChildren } from 'preact';
import { commandById, runCommand } from '../commands';
import { shortcutLabel } from '../menuItems';
import { tipText } from './derive';

export interface CommandButtonProps {
  id: string;
  label: ComponentChildren;
  title?: string;
  on?: boolean;
  className?: string;
}

export function commandTip(id: string, title?: string): string {
  return tipText(title ?? commandById.get(id)?.label ?? id);
}

export function CommandButton({ id, label, title, on, className }: CommandButtonProps) {
  const tip = commandTip(id, title);
  const classes = ['tb', className, on ? 'on' : null].filter(Boolean).join(' ');
  return (
    <button
      type="button"
      class={classes}
      data-command={id}
      data-tip={tip}
      data-kbd={shortcutLabel(id)}
      aria-label={tip}
      aria-pressed={on === undefined ? undefined : on}
      onClick={() => runCommand(id)}
    >
      {label}
    </button>
  );
}
