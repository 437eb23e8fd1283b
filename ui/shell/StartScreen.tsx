// The card over the score area at launch and after "New from Template…": new
// scores for guitar, bass or a band, Open, the user's templates and the
// recent files. Its content is read afresh at every showing.
import { useEffect, useRef, useState } from 'preact/hooks';
import { createFromTemplate, newDocumentFor, openFromPath, openWithDialog } from '../files/flows';
import { inHost } from '../base/bridge';
import { loadRecent } from '../files/recent';
import { type Template, deleteTemplate, loadTemplates } from '../files/templates';
import { startTunings } from '../editor/scoreParts';
import { diagLog } from '../base/diag';
import { Logo } from './Logo';
import { shortcutLabel } from './menuItems';
import { Icon } from './toolbar/icons';
import { appState, useApp } from '../base/store';
import {
  BAND_SUBTITLE,
  type SavedStartTuning,
  type TunedKind,
  clampTempo,
  firstStartTuning,
  relativeDay,
  savedStartTunings,
  splitFileName,
  startTiles,
  startTuningPitches,
  startTuningText,
  tuningLabel,
} from './startChoices';

const startRecentShown = 6;

// The start screen of the page's first drawing comes without its entrance:
// that drawing is then the final one, and the window's own appearance is
// the entrance. Later showings have it.
let firstDrawingShown = false;

/** Called once the page's first drawing is on the screen. */
export function markFirstDrawing(): void {
  firstDrawingShown = true;
}

export function StartKey({ k, caption }: { k: string; caption: string }) {
  return (
    <span class="start-key">
      <kbd>{k}</kbd> {caption}
    </span>
  );
}

export function StartScreen() {
  const start = useApp((s) => s.start);
  // each showing gets a fresh body, so the choices and lists are read again
  const showing = useRef({ count: 0, was: false });
  if (start && !showing.current.was) showing.current.count++;
  showing.current.was = start;
  if (!start) return null;
  return <StartBody key={showing.current.count} />;
}

function StartBody() {
  const back = useApp((s) => s.startBack);
  const [tuning, setTuning] = useState<Record<TunedKind, string>>(() => ({
    guitar: firstStartTuning('guitar'),
    bass: firstStartTuning('bass'),
  }));
  const [templates, setTemplates] = useState<Template[]>(() => loadTemplates());
  const [saved] = useState<Record<TunedKind, SavedStartTuning[]>>(() => ({
    guitar: savedStartTunings('guitar'),
    bass: savedStartTunings('bass'),
  }));
  const [recent] = useState(() => loadRecent().slice(0, startRecentShown));
  const [still] = useState(() => !firstDrawingShown);

  const remove = (name: string) => {
    deleteTemplate(name);
    setTemplates(loadTemplates());
  };

  return (
    <div class={still ? 'start still' : 'start'} role="dialog" aria-label="Start">
      <div class="start-card">
        <div class="start-head">
          <Logo size={40} />
          <div>
            <h1 class="start-title">Quorvalin</h1>
            <div class="start-tagline">Write tabs as fast as you can type.</div>
          </div>
        </div>

        <h2 class="start-h">New</h2>
        <div class="start-new">
          {startTiles.map((tile) => {
            if (tile.kind === 'band') {
              return (
                <button key={tile.kind} type="button" class="start-tile" onClick={() => void newDocumentFor('band')}>
                  <Icon name={tile.icon} size={24} />
                  <span class="start-tile-title">{tile.title}</span>
                  <span class="start-tile-sub">{BAND_SUBTITLE}</span>
                </button>
              );
            }
            const kind = tile.kind;
            const key = tuning[kind];
            return (
              <div key={kind} class="start-tile-stack">
                <button
                  type="button"
                  class="start-tile"
                  onClick={() => void newDocumentFor(kind, startTuningPitches(kind, key, saved[kind]))}
                >
                  <Icon name={tile.icon} size={24} />
                  <span class="start-tile-title">{tile.title}</span>
                  <span class="start-tile-sub">{startTuningText(key)}</span>
                </button>
                <select
                  class="start-tuning"
                  aria-label={`${tile.title} tuning`}
                  value={key}
                  onChange={(e) => setTuning({ ...tuning, [kind]: (e.currentTarget as HTMLSelectElement).value })}
                >
                  {startTunings[kind].map((name) => (
                    <option key={name} value={name}>
                      {tuningLabel(name)}
                    </option>
                  ))}
                  {saved[kind].length > 0 && (
                    <optgroup label="Saved">
                      {saved[kind].map((s) => (
                        <option key={s.key} value={s.key}>
                          {s.name}
                        </option>
                      ))}
                    </optgroup>
                  )}
                </select>
              </div>
            );
          })}
          <button type="button" class="start-tile open" onClick={() => void openWithDialog()}>
            <Icon name="open" size={26} />
            <span class="start-tile-title">Open…</span>
            <span class="start-tile-sub">GP3-GP8, MusicXML, MIDI · {shortcutLabel('file.open')}</span>
          </button>
        </div>

        {templates.length > 0 && (
          <>
            <h2 class="start-h">Your templates</h2>
            <div class="start-new start-mine">
              {templates.map((t) => (
                <TemplateTile key={t.name} template={t} onRemove={() => remove(t.name)} />
              ))}
            </div>
          </>
        )}

        <h2 class="start-h">Recent</h2>
        {recent.length === 0 ? (
          <p class="start-empty">
            {inHost
              ? 'Files you open or save show up here. You can also drop a file on the window.'
              : 'Recent files fill up in the desktop app.'}
          </p>
        ) : (
          <div class="start-recent">
            {recent.map((entry) => {
              const { name, ext } = splitFileName(entry.name);
              return (
                <button
                  key={entry.path}
                  type="button"
                  class="start-file"
                  data-tip={entry.path}
                  onClick={() => void openFromPath(entry.path)}
                >
                  <span class="name">{name}</span>
                  <span class="ext">{ext}</span>
                  <span class="when">{relativeDay(entry.time)}</span>
                </button>
              );
            })}
          </div>
        )}

        <div class="start-foot">
          <StartKey k="0-9" caption="fret on the string" />
          <StartKey k="= −" caption="note length" />
          <StartKey k="Space" caption="play" />
          <StartKey k="?" caption="all shortcuts" />
          <button type="button" class="start-skip" onClick={() => appState().setStart(false)}>
            {back ? 'Back to the tab' : 'Blank tab'} <kbd>Esc</kbd>
          </button>
        </div>
      </div>
    </div>
  );
}

export function TemplateTile({ template, onRemove }: { template: Template; onRemove: () => void }) {
  const [open, setOpen] = useState(false);
  const [tempo, setTempo] = useState(() => String(template.tempo || 120));
  const field = useRef<HTMLInputElement>(null);
  const tile = useRef<HTMLButtonElement>(null);
  const reopened = useRef(false);

  useEffect(() => {
    if (open) field.current?.focus();
    else if (reopened.current) tile.current?.focus();
  }, [open]);

  const close = () => {
    reopened.current = true;
    setOpen(false);
  };

  if (open) {
    return (
      <form
        class="start-tile start-tempo"
        // the field offers 20 to 400, but what is typed beyond is clamped, not refused
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void createFromTemplate(template, clampTempo(tempo));
        }}
        onKeyDown={(e) => {
          if (e.key !== 'Escape') return;
          // the form closes; the start screen stays
          e.preventDefault();
          e.stopPropagation();
          close();
        }}
      >
        <b class="start-tile-title">{template.name}</b>
        <label class="start-tempo-row">
          <span>Tempo</span>
          <input
            ref={field}
            type="number"
            min={20}
            max={400}
            step={1}
            value={tempo}
            onInput={(e) => setTempo((e.currentTarget as HTMLInputElement).value)}
          />
          <span>bpm</span>
        </label>
        <div class="start-tempo-actions">
          <button type="button" onClick={close}>
            Cancel
          </button>
          <button type="submit" class="primary">
            Create
          </button>
        </div>
      </form>
    );
  }

  const count = template.tracks.length;
  return (
    <div class="start-tile-wrap">
      <button
        ref={tile}
        type="button"
        class="start-tile"
        data-tip={template.tracks.map((t) => t.name).join(', ')}
        onMouseDown={() => diagLog('template', `tile "${template.name}" pressed`)}
        onClick={() => setOpen(true)}
      >
        <b class="start-tile-title">{template.name}</b>
        <span class="start-tile-sub">
          {count} instrument{count === 1 ? '' : 's'} · {template.num}/{template.den}
        </span>
      </button>
      <button
        type="button"
        class="start-tile-x"
        data-tip="Remove this template"
        aria-label={`Remove template ${template.name}`}
        onClick={onRemove}
      >
        ×
      </button>
    </div>
  );
}
