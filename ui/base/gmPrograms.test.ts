import { expect, it } from 'vitest';
import { gmProgramNames, programLabel } from './gmPrograms';

it('names the 128 General MIDI programs and labels them from 001', () => {
  expect(gmProgramNames).toHaveLength(128);
  expect(programLabel(0)).toBe('001 Acoustic Grand Piano');
  expect(programLabel(25)).toBe('026 Steel Guitar');
  expect(programLabel(127)).toBe('128 Gunshot');
  expect(gmProgramNames[87]).toBe('Bass + Lead');
});
