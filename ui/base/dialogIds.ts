// Every dialog the page can open. The id is a union of this list, so a
// misspelt id in an open, a close, a command or a registration fails to
// compile instead of closing again silently.
export const dialogIds = [
  'scoreInfo', 'saveTemplate', 'trackProps', 'addTrack', 'copyBars', 'cutBars', 'clearBars', 'pasteBars',
  'timeSig', 'keySig', 'repeatClose', 'altEndings', 'marker', 'text', 'chord', 'tempo', 'transpose', 'barCheck',
  'shortcuts', 'about', 'scales', 'preferences', 'recent', 'harmonic', 'bend', 'audioTrack', 'guitarInput',
] as const;

export type DialogId = (typeof dialogIds)[number];
