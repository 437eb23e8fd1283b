// Key dispatch. The key map and its dispatcher come with their own step;
// until then no key reaches a command.

/** Inputs of every type, selects, text areas and editable elements. */
export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLSelectElement ||
    target instanceof HTMLTextAreaElement ||
    target.isContentEditable
  );
}

export function handleKeyDown(_event: KeyboardEvent): void {}
