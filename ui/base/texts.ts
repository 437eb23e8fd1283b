// Messages that more than one part of the page shows, kept in one place so
// that they read the same everywhere.

export const needNoteText = 'Put the cursor on a note first.';
