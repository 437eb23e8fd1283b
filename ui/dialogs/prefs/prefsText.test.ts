import { describe, expect, it } from 'vitest';
import { chosenTint, outputChoices, presetValue, previewAddress, selectionHints, zoomText } from './prefsText';

describe('output choices', () => {
  it.each([
    ['a browser', { system: false, ports: [] }, ['builtin']],
    ['the host with no ports', { system: true, ports: [] }, ['system', 'builtin']],
    [
      'ports, the wavetable left out',
      { system: true, ports: ['Microsoft GS Wavetable Synth', 'Midi Through:0', 'USB Keys'] },
      ['system', 'builtin', 'Midi Through:0', 'USB Keys'],
    ],
    ['ports without the system synthesiser', { system: false, ports: ['A'] }, ['builtin', 'A']],
  ])('%s', (_name, outputs, values) => {
    expect(outputChoices(outputs).map((o) => o.value)).toEqual(values);
  });

  it('labels each entry', () => {
    expect(outputChoices({ system: true, ports: ['USB Keys'] }).map((o) => o.label)).toEqual([
      'System MIDI synthesizer', 'Built-in synthesizer (SoundFont)', 'MIDI: USB Keys',
    ]);
  });
});

describe('theme previews and tints', () => {
  it.each([
    ['quorvalin', null, 'preview.html?preview=quorvalin'],
    ['quorvalin', '#e8eef5', 'preview.html?preview=quorvalin'],
    ['glacier', null, 'preview.html?preview=glacier'],
    ['glacier', '#e8eef5', 'preview.html?preview=glacier&tint=%23e8eef5'],
    ['neon-sheet', '#2a1f5c', 'preview.html?preview=neon-sheet'],
  ])('%s with tint %j previews at %s', (id, tint, address) => {
    expect(previewAddress(id, tint)).toBe(address);
  });

  it.each([
    [null, '#14283c'],
    ['#e8eef5', '#e8eef5'],
    ['#123456', '#123456'],
  ])('stored tint %j shows %s as chosen', (tint, shown) => {
    expect(chosenTint(tint)).toBe(shown);
  });

  it.each([
    ['#14283c', null],
    ['#e8eef5', '#e8eef5'],
    ['#2a1f5c', '#2a1f5c'],
  ])('a click on preset %s stores %j', (colour, stored) => {
    expect(presetValue(colour)).toBe(stored);
  });
});

describe('zoom and hints', () => {
  it.each([
    [1.2, '120%'],
    [0.5, '50%'],
    [2, '200%'],
    [0.7000000000000001, '70%'],
    [1, '100%'],
  ])('zoom %d reads %s', (zoom, text) => {
    expect(zoomText(zoom)).toBe(text);
  });

  it.each([
    [false, ['Ctrl+A', 'Ctrl+C', 'Ctrl+X', 'Ctrl+V']],
    [true, ['⌘A', '⌘C', '⌘X', '⌘V']],
  ])('mac %s: the hints name the fixed keys %j', (mac, [a, c, x, v]) => {
    const [across, classic] = selectionHints(mac);
    expect(across).toBe(
      `Drag over the score or Shift+click to select beats, Shift+← / → to extend the selection, ${a} to select the whole track, Esc to clear it. ${c}, ${x} and ${v} copy, cut and paste the selection, Del removes it. Whole selected bars are pasted as bars, a part of a bar as beats at the cursor.`,
    );
    expect(classic).toBe(`Off: the classic behaviour - Shift+← / → jump between markers and ${c} opens Copy Bars.`);
  });
});
