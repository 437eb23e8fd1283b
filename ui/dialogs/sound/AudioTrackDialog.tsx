// The Audio Track dialog: load, replace or remove the recording, switch it on,
// and set where bars start in it.
import { useEffect, useRef, useState } from 'preact/hooks';
import { registerDialog } from '../../base/DialogHost';
import { Field, Modal } from '../../base/Modal';
import { useEditorDoc } from '../../base/useEditorDoc';
import { useStoreSelector } from '../../base/useStore';
import { barStarts, enableAudioTrack, formatMs, loadAudioTrack, parseMs, removeAudioTrack, removeBarStart, setBarStart } from '../../sound/backingTrack';
import { audioTrackBytes, audioTrackStore } from '../../sound/audioTrackState';

const nudgeMs = 20;

/** An object address of the held bytes for the preview, made again when the audio changes. */
function usePreviewUrl(version: number): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    const bytes = audioTrackBytes();
    // the page's blob constructor types the bytes by their content
    const made = bytes ? URL.createObjectURL(new Blob([bytes as BlobPart])) : null;
    setUrl(made);
    return () => {
      if (made) URL.revokeObjectURL(made);
    };
  }, [version]);
  return url;
}

function NoAudio() {
  return (
    <Modal title="Audio Track">
      <p>Play along with a recording of the song: the tab follows the recording, and slowing it down keeps the pitch.</p>
      <p class="hint">MP3, WAV, OGG, M4A or FLAC. The recording is saved inside the .gp file.</p>
      <div class="row">
        <button type="button" class="primary" onClick={() => void loadAudioTrack()}>
          Load audio file…
        </button>
      </div>
    </Modal>
  );
}

export function AudioTrackDialog() {
  const doc = useEditorDoc();
  const name = useStoreSelector(audioTrackStore, (s) => s.name);
  const enabled = useStoreSelector(audioTrackStore, (s) => s.enabled);
  const version = useStoreSelector(audioTrackStore, (s) => s.version);
  const url = usePreviewUrl(version);
  const preview = useRef<HTMLAudioElement>(null);
  const [bar, setBar] = useState(doc.cursor.bar);
  const [text, setText] = useState('0:00.000');
  const [duration, setDuration] = useState(0);
  useEffect(() => setDuration(0), [url]);

  if (!audioTrackBytes()) return <NoAudio />;

  const bars = doc.score.masterBars.length;
  const ms = parseMs(text);
  const valid = ms !== null;
  const starts = barStarts();
  const set = () => {
    if (ms !== null) setBarStart(bar, ms);
  };

  return (
    <Modal title="Audio Track" wide>
      <div class="row">
        <b class="audio-file" title={name ?? ''}>
          {name}
        </b>
        <span class="time">{duration > 0 ? formatMs(duration * 1000) : ''}</span>
        <span style={{ flex: 1 }} />
        <button type="button" onClick={() => void loadAudioTrack()}>
          Replace…
        </button>
        <button type="button" onClick={() => removeAudioTrack()}>
          Remove
        </button>
      </div>
      <label class="field check">
        <input type="checkbox" checked={enabled} onChange={(e) => enableAudioTrack((e.target as HTMLInputElement).checked)} />
        <span>Play the recording instead of the tab's sound (Space, loop and speed work as usual)</span>
      </label>
      {url && (
        <audio
          ref={preview}
          class="audio-player"
          controls
          preload="metadata"
          src={url}
          onLoadedMetadata={(e) => setDuration((e.target as HTMLAudioElement).duration || 0)}
        />
      )}
      <h3>Where do bars start?</h3>
      <p class="hint">
        Listen above and pause where a bar starts, then press <b>Use player time</b> and <b>Set</b>. Bar 1 is enough for
        a steady tempo; add a bar wherever the band speeds up or slows down, the tab stretches between synced bars.
      </p>
      <div class="row">
        <Field label="Bar">
          <input
            type="number"
            min={1}
            max={bars}
            value={bar + 1}
            onChange={(e) => {
              const n = Math.round(Number((e.target as HTMLInputElement).value)) - 1;
              setBar(Math.max(0, Math.min(bars - 1, Number.isFinite(n) ? n : 0)));
            }}
          />
        </Field>
        <Field label="Starts at">
          <input
            class={valid ? 'sync-time' : 'sync-time bad'}
            placeholder="m:ss.mmm"
            value={text}
            onInput={(e) => setText((e.target as HTMLInputElement).value)}
            onKeyDown={(e) => {
              if (e.key !== 'Enter') return;
              // Enter sets the bar, never the dialog's own submit
              e.preventDefault();
              set();
            }}
          />
        </Field>
        <button type="button" onClick={() => setText(formatMs((preview.current?.currentTime ?? 0) * 1000))}>
          Use player time
        </button>
        <button type="button" class="primary" disabled={!valid} onClick={set}>
          Set
        </button>
      </div>
      <div class="sync-list">
        {starts.length === 0 && <p class="hint">No synced bars yet: the tab starts with the recording.</p>}
        {starts.map((p) => (
          <div class={p.barIndex === bar ? 'row sel' : 'row'} key={p.barIndex}>
            <button
              type="button"
              class="about-link"
              title="Edit this bar's start"
              onClick={() => {
                setBar(p.barIndex);
                setText(formatMs(p.millisecondOffset));
              }}
            >
              Bar {p.barIndex + 1}
            </button>
            <span class="time">{formatMs(p.millisecondOffset)}</span>
            <button
              type="button"
              title="Listen from here"
              onClick={() => {
                const a = preview.current;
                if (!a) return;
                a.currentTime = p.millisecondOffset / 1000;
                void a.play().catch(() => {});
              }}
            >
              ▶
            </button>
            <button type="button" title="20 ms earlier" onClick={() => setBarStart(p.barIndex, Math.max(0, p.millisecondOffset - nudgeMs))}>
              −
            </button>
            <button type="button" title="20 ms later" onClick={() => setBarStart(p.barIndex, p.millisecondOffset + nudgeMs)}>
              +
            </button>
            <button type="button" title="Remove" onClick={() => removeBarStart(p.barIndex)}>
              ✕
            </button>
          </div>
        ))}
      </div>
    </Modal>
  );
}

registerDialog('audioTrack', AudioTrackDialog);
