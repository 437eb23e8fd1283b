// What the Preferences dialog shows, apart from drawing it.
import { keyLabel } from '../../base/keymap';
import { glassTints } from '../../themes/themes';
import type { Outputs } from '../../sound/outputChoice';

export const prefsTabs = [
  { id: 'appearance', label: 'Appearance' },
  { id: 'sound', label: 'Sound' },
  { id: 'display', label: 'Display' },
  { id: 'editing', label: 'Editing' },
] as const;

export type PrefsTab = (typeof prefsTabs)[number]['id'];

export interface OutputChoice {
  value: string;
  label: string;
}

/** The Output choice: the system synthesiser when listed, the built-in, then the ports. */
export function outputChoices(outputs: Outputs): OutputChoice[] {
  const list: OutputChoice[] = [];
  if (outputs.system) list.push({ value: 'system', label: 'System MIDI synthesizer' });
  list.push({ value: 'builtin', label: 'Built-in synthesizer (SoundFont)' });
  for (const port of outputs.ports) {
    // the system's own wavetable port is the system synthesiser again
    if (!port.includes('GS Wavetable')) list.push({ value: port, label: `MIDI: ${port}` });
  }
  return list;
}

/**
 * The address of a theme card's preview; only the glacier theme carries the tint.
 * Its own small page: the full page would start a whole editor in every card.
 */
export function previewAddress(id: string, tint: string | null): string {
  return `preview.html?preview=${id}` + (id === 'glacier' && tint ? `&tint=${encodeURIComponent(tint)}` : '');
}

/** The preset swatch shown as chosen: the stored tint's, or the first when none is stored. */
export function chosenTint(tint: string | null): string {
  return tint ?? glassTints[0].colour;
}

/** What a click on a preset stores: the first preset means the theme's own colours. */
export function presetValue(colour: string): string | null {
  return colour === glassTints[0].colour ? null : colour;
}

export function zoomText(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

/** The two hints of the Editing tab, with the fixed copy, cut and paste keys. */
export function selectionHints(mac?: boolean): [string, string] {
  const k = (code: string) => keyLabel(`Mod+${code}`, mac);
  return [
    'Drag over the score or Shift+click to select beats, Shift+← / → to extend the selection, ' +
      k('KeyA') +
      ' to select the whole track, Esc to clear it. ' +
      k('KeyC') + ', ' + k('KeyX') + ' and' + ' ' + k('KeyV') +
      ' copy, cut and paste the selection, Del removes it. Whole selected bars are pasted as bars, a part of a bar as beats at the cursor.',
    'Off: the classic behaviour - Shift+← / → jump between markers and ' + k('KeyC') + ' opens Copy Bars.',
  ];
}
