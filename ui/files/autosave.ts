// Autosave and the restore offer come with their own step: the timer starts
// nothing and there is never a score to restore yet.

export function startAutosave(): () => void {
  return () => {};
}

export async function offerRecovery(): Promise<void> {}
