// Files into the open score and the open score into files: reading by
// extension, saving always as Guitar Pro 7 with the recording inside, and the
// Standard MIDI File export.
import { midi } from '@coderline/alphatab';
import { editorDoc } from '../editor/editorDoc';
import { gpBytes, gpEntries } from '../editor/gpExport';
import { type GpLoss, gpBendPoints, withGpLimits } from '../editor/gpLimits';
import { endLetRing, engineSettings, type Score } from '../editor/model';
import { applyClef, loadScoreBytes, normalizePercussion } from '../editor/scoreParts';
import { diagLog } from '../base/diag';
import { appState } from '../base/store';
import { scoreEngine } from '../sound/engineSlot';
import { adoptBackingTrack, attachBackingTrack } from '../sound/backingTrack';
import { holdAudio } from '../sound/audioTrackState';
import { afterNextFrame } from '../base/afterFrame';
import { clearRecovery } from './recovery';
import { type PickedFile, saveBytes, showError } from '../base/bridge';
import { baseName } from '../base/paths';
import { importMidi } from './midiImport';
import { addRecent } from './recent';
import { OpenRefusal, checkFileBytes, checkScore, damagedText } from './scoreCheck';
import { errorText } from '../base/errors';

export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

const clefFormats = new Set(['mid', 'midi', 'gp3', 'gp4', 'gp5']);

/** A read score, refused unless it is whole; a foreign or oversized file never reaches a reader. */
export function openBytes(name: string, data: Uint8Array): Score {
  checkFileBytes(data);
  const ext = fileExtension(name);
  const score = ext === 'mid' || ext === 'midi' ? importMidi(data) : loadScoreBytes(data);
  checkScore(score);
  if (clefFormats.has(ext)) for (const track of score.tracks) applyClef(track);
  for (const track of score.tracks) {
    normalizePercussion(track);
    endLetRing(track);
  }
  return score;
}

/** The user's text for a failed open; the readers' own words go to the log. */
export function openFailureText(name: string, e: unknown): string {
  // some engines' stacks leave out the error's own line
  const head = e instanceof Error ? `${e.name}: ${e.message}` : errorText(e);
  const stack = e instanceof Error && e.stack ? e.stack : '';
  diagLog('error', `open ${name}: ${stack.startsWith(head) ? stack : stack ? `${head}\n${stack}` : head}`);
  return `Cannot open ${name}: ${e instanceof OpenRefusal ? e.message : damagedText}`;
}

/** The .gp file of the score, and what of it the file could not hold. */
export async function exportGpNoting(score: Score): Promise<{ bytes: Uint8Array; losses: GpLoss[] }> {
  // the score is read at once, before any await: edits go on while it is packed
  const { result, losses } = withGpLimits(score, () => gpEntries(score));
  return { bytes: await gpBytes(result), losses };
}

export async function exportGp(score: Score): Promise<Uint8Array> {
  return (await exportGpNoting(score)).bytes;
}

function list(items: string[]): string {
  return items.length < 2 ? items.join('') : `${items.slice(0, -1).join(', ')} and ${items[items.length - 1]}`;
}

/** The status line's words for what a save could not keep; empty when it kept all. */
export function lossText(losses: readonly GpLoss[]): string {
  if (losses.length === 0) return '';
  const bars = [...new Set(losses.map((l) => l.bar))].sort((a, b) => a - b);
  const shown = bars.length > 6 ? [...bars.slice(0, 5).map(String), `${bars.length - 5} more`] : bars.map(String);
  const where = `bar${bars.length > 1 ? 's' : ''} ${list(shown)}`;
  return losses.length === 1
    ? `The bend on ${where} has more points than a .gp file keeps; it was saved with ${gpBendPoints}.`
    : `The bends on ${where} have more points than a .gp file keeps; they were saved with ${gpBendPoints}.`;
}

/** A format 0 Standard MIDI File at 960 ticks per quarter note, as the engine plays the score. */
export function exportMidi(score: Score): Uint8Array {
  const file = new midi.MidiFile();
  file.format = midi.MidiFileFormat.SingleTrackMultiChannel;
  file.division = 960;
  const handler = new midi.AlphaSynthMidiFileHandler(file, true);
  new midi.MidiFileGenerator(score, engineSettings, handler).generate();
  return file.toBinary();
}

export function exportBaseName(): string {
  const title = editorDoc.score.title;
  if (title) return title;
  const name = appState().fileName;
  const dot = name.lastIndexOf('.');
  const base = dot < 0 ? name : name.slice(0, dot);
  return base || 'Untitled';
}

/** One log line when the engine has drawn the opened score: the log's clock then times opening. */
function logDrawn(score: Score, name: string): void {
  const e = scoreEngine();
  if (!e) return;
  let off: (() => void) | null = null;
  off = e.renderFinished.on(() => {
    if (e.score !== score) return;
    off?.();
    diagLog('file', `drawn ${name}`);
  });
  setTimeout(() => off?.(), 120000);
}

/**
 * Puts a newly read score in place of the open one and draws it in this task.
 * Taking over its recording can start the player (a quarter second or more),
 * so that waits until the drawing is on the screen; the drawing holds the
 * score's own recording already. Resolves once the recording is taken over.
 */
export function installScore(score: Score): Promise<void> {
  holdAudio(score.backingTrack?.rawAudioFile ?? null);
  let load = -1;
  const adopted = new Promise<void>((res) =>
    afterNextFrame(() => {
      // a score opened meanwhile took its own
      if (editorDoc.loads === load) adoptBackingTrack(score);
      res();
    }),
  );
  editorDoc.load(score);
  load = editorDoc.loads;
  return adopted;
}

export async function openFile(file: PickedFile): Promise<void> {
  try {
    // everything that can fail comes first: a file that cannot be read
    // leaves the open score, its autosave and its recording as they were
    const score = openBytes(file.name, file.data);
    const counts = `${score.tracks.length} tracks, ${score.masterBars.length} bars`;
    clearRecovery();
    // the engine draws it within the load
    logDrawn(score, file.name);
    const adopted = installScore(score);
    const app = appState();
    app.setStart(false);
    app.setFile(file.name, file.path !== null && fileExtension(file.name) === 'gp' ? file.path : null);
    if (file.path !== null) addRecent(file.path);
    app.say(`Opened ${file.name}: ${counts}`);
    await adopted;
  } catch (e) {
    void showError(openFailureText(file.name, e));
  }
}

export async function saveDocument(saveAs = false): Promise<void> {
  const score = editorDoc.score;
  attachBackingTrack(score);
  const defaultName = exportBaseName() + '.gp';
  const path = saveAs ? null : appState().filePath;
  // the file being written, once known: a failure names it, not the proposal
  let target = path !== null ? baseName(path) : defaultName;
  const failed = async (e: unknown) => {
    const text = `Cannot save ${target}: ${errorText(e)}`;
    appState().say(text);
    await showError(text);
  };
  // the revision that these bytes hold: edits made while writing stay unsaved
  const revision = editorDoc.revision;
  let bytes: Uint8Array;
  let losses: GpLoss[];
  try {
    ({ bytes, losses } = await exportGpNoting(score));
  } catch (e) {
    await failed(e);
    return;
  }
  let saved;
  try {
    saved = await saveBytes(bytes, defaultName, 'gp', path, (name) => (target = name));
  } catch (e) {
    await failed(e);
    return;
  }
  if (!saved) return;
  if (editorDoc.revision === revision) {
    editorDoc.markSaved();
    clearRecovery();
  }
  const written = saved.path ?? saved.name;
  const name = baseName(written);
  const hasPath = saved.path !== null && /[\\/]/.test(saved.path);
  appState().setFile(name, hasPath ? saved.path : null);
  if (hasPath) addRecent(saved.path!);
  const lost = lossText(losses);
  appState().say(lost ? `Saved ${name}. ${lost}` : `Saved ${name}`);
}

export async function exportMidiFile(): Promise<void> {
  const defaultName = exportBaseName() + '.mid';
  try {
    const bytes = exportMidi(editorDoc.score);
    const saved = await saveBytes(bytes, defaultName, 'mid', null);
    if (saved) appState().say(`Exported ${saved.path ?? saved.name}`);
  } catch (e) {
    await showError(`Cannot export ${defaultName}: ${errorText(e)}`);
  }
}
