// Preferences: every control applies at once, so the frame only closes.
// View settings are stored with the view; player settings last the session,
// the sound output alone is kept by the output's own choice.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { editorDoc } from '../../editor/editorDoc';
import { registerDialog } from '../../base/DialogHost';
import { Field, Modal } from '../../base/Modal';
import { appState, useApp } from '../../base/store';
import { glassTints, themes } from '../../themes/themes';
import { type Outputs, listSoundOutputs, selectOutput } from '../../sound/outputChoice';
import { setCountIn, setLooping, setMetronome } from '../../sound/player';
import {
  type PrefsTab, chosenTint, outputChoices, prefsTabs, presetValue, previewAddress, selectionHints, zoomText,
} from './prefsText';

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label class="field check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.currentTarget.checked)} />
      <span>{label}</span>
    </label>
  );
}

function Tab({ children }: { children: ComponentChildren }) {
  return <div class="prefs-tab">{children}</div>;
}

function Appearance() {
  const theme = useApp((s) => s.view.theme);
  const tint = useApp((s) => s.view.glassTint);
  const setView = appState().setView;
  const shown = chosenTint(tint);
  return (
    <Tab>
      <p class="hint">
        Each theme changes the layout of the window, the buttons, the type and the score paper. A click applies it at once.
      </p>
      {theme === 'glacier' && (
        <div class="tint-row">
          <span>Glacier Glass panel colour</span>
          {glassTints.map((t) => (
            <button
              key={t.colour}
              class={t.colour === shown ? 'tint sel' : 'tint'}
              style={{ background: t.colour }}
              data-tip={t.label}
              aria-label={t.label}
              onClick={() => setView({ glassTint: presetValue(t.colour) })}
            />
          ))}
          <input
            type="color"
            class="tint custom"
            data-tip="Any colour"
            aria-label="Any colour"
            value={shown}
            onInput={(e) => setView({ glassTint: e.currentTarget.value })}
          />
        </div>
      )}
      <div class="theme-grid">
        {themes.map((t) => (
          <div
            key={t.id}
            class={t.id === theme ? 'theme-card sel' : 'theme-card'}
            data-id={t.id}
            role="button"
            tabIndex={0}
            onClick={() => setView({ theme: t.id })}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                setView({ theme: t.id });
              }
            }}
          >
            {/* the theme's own ground shows until its picture has drawn */}
            <div class="preview" style={{ background: t.ui.bg }}>
              <iframe title={t.name} src={previewAddress(t.id, tint)} tabIndex={-1} />
            </div>
            <b>{t.name}</b>
            <small>{t.note}</small>
          </div>
        ))}
      </div>
    </Tab>
  );
}

function Sound({ outputs }: { outputs: Outputs }) {
  const player = useApp((s) => s.player);
  const overviewClickPlays = useApp((s) => s.view.overviewClickPlays);
  return (
    <Tab>
      <Field label="Output">
        <select value={player.output} onChange={(e) => void selectOutput(e.currentTarget.value)}>
          {outputChoices(outputs).map((o) => (
            <option key={o.value} value={o.value}>{o.label}</option>
          ))}
        </select>
      </Field>
      <Check label="Playback during editing" checked={player.playEdited} onChange={(on) => appState().setPlayer({ playEdited: on })} />
      <Check label="Metronome" checked={player.metronome} onChange={setMetronome} />
      <Check label="Count down before playing" checked={player.countIn} onChange={setCountIn} />
      <Check label="Play looped" checked={player.looping} onChange={setLooping} />
      <Check
        label="During playback, a click on a bar in the track overview plays from that bar"
        checked={overviewClickPlays}
        onChange={(on) => appState().setView({ overviewClickPlays: on })}
      />
    </Tab>
  );
}

function Display() {
  const view = useApp((s) => s.view);
  const setView = appState().setView;
  return (
    <Tab>
      <Check label="Standard notation" checked={view.standardNotation} onChange={(on) => setView({ standardNotation: on })} />
      <Check label="Multitrack view" checked={view.multitrack} onChange={(on) => setView({ multitrack: on })} />
      <Field label="Scrolling">
        <select value={view.layout} onChange={(e) => setView({ layout: e.currentTarget.value as 'page' | 'horizontal' })}>
          <option value="page">Vertical (page)</option>
          <option value="horizontal">Horizontal</option>
        </select>
      </Field>
      <Field label="Zoom">
        <input
          type="range"
          min={0.5}
          max={2}
          step={0.1}
          value={view.zoom}
          onInput={(e) => setView({ zoom: Number(e.currentTarget.value) })}
        />
        <span class="zoom-readout">{zoomText(view.zoom)}</span>
      </Field>
    </Tab>
  );
}

function Editing() {
  const selection = useApp((s) => s.view.selection);
  const [across, classic] = selectionHints();
  return (
    <Tab>
      <Check
        label="Select notes and beats across bars"
        checked={selection}
        onChange={(on) => {
          appState().setView({ selection: on });
          if (!on) editorDoc.clearSelection();
        }}
      />
      <p class="hint">{across}</p>
      <p class="hint">{classic}</p>
    </Tab>
  );
}

export function PreferencesDialog() {
  const [tab, setTab] = useState<PrefsTab>('appearance');
  const [outputs, setOutputs] = useState<Outputs>({ system: false, ports: [] });

  // asked once per opening; a failing request keeps the built-in alone
  useEffect(() => {
    let live = true;
    listSoundOutputs().then(
      (list) => live && setOutputs({ system: !!list?.system, ports: Array.isArray(list?.ports) ? list.ports : [] }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <Modal title="Preferences" wide>
      <div class="tabs">
        {prefsTabs.map((t) => (
          <button key={t.id} class={t.id === tab ? 'on' : undefined} onClick={() => setTab(t.id)}>
            {t.label}
          </button>
        ))}
      </div>
      {tab === 'appearance' && <Appearance />}
      {tab === 'sound' && <Sound outputs={outputs} />}
      {tab === 'display' && <Display />}
      {tab === 'editing' && <Editing />}
    </Modal>
  );
}

registerDialog('preferences', PreferencesDialog);
