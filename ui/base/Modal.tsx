// The one dialog frame and its form row.
import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { appState } from './store';

export interface ModalProps {
  title: string;
  children?: ComponentChildren;
  onOk?: () => void;
  okLabel?: string;
  wide?: boolean;
}

const close = () => appState().openDialog(null);

// single-line fields where Enter submits the form
const valueFields = ['text', 'number', 'search']
  .map((t) => `.modal-body input[type="${t}"]:not([disabled]):not([readonly])`)
  .concat('.modal-body input:not([type]):not([disabled]):not([readonly])')
  .join(', ');

export function Modal({ title, children, onOk, okLabel = 'OK', wide = false }: ModalProps) {
  const form = useRef<HTMLFormElement>(null);
  const ok = useRef<HTMLButtonElement>(null);

  // Inside a form a button without a type submits it, so Enter could press
  // any of them instead of OK: only OK submits.
  useLayoutEffect(() => {
    form.current?.querySelectorAll('.modal-body button:not([type])').forEach((b) => {
      (b as HTMLButtonElement).type = 'button';
    });
  });

  // Runs after the body's own effects. A dialog with OK puts the focus in its
  // first value field with the text selected, so typing replaces it and Enter
  // is OK; without such a field OK takes it. A dialog without OK gives it to
  // the field it marked, else keeps a focus its body chose, else the form
  // takes it so that Escape still closes it.
  useLayoutEffect(() => {
    const f = form.current;
    if (!f) return;
    if (ok.current) {
      const first = f.querySelector<HTMLInputElement>(valueFields);
      if (first) {
        first.focus();
        first.select();
      } else ok.current.focus();
    } else if (!f.contains(document.activeElement)) ((f.querySelector('[autofocus]') as HTMLElement | null) ?? f).focus();
  }, []);

  return (
    <div
      class="modal-back"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <form
        ref={form}
        class={wide ? 'modal wide' : 'modal'}
        tabIndex={-1}
        noValidate={false}
        onMouseDown={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Escape') {
            e.preventDefault();
            close();
          }
        }}
        onKeyUp={(e) => e.stopPropagation()}
        onKeyPress={(e) => e.stopPropagation()}
        onSubmit={(e) => {
          e.preventDefault();
          onOk?.();
          close();
        }}
      >
        <h2>{title}</h2>
        <div class="modal-body">{children}</div>
        <div class="modal-actions">
          <button type="button" onClick={close}>
            {onOk ? 'Cancel' : 'Close'}
          </button>
          {onOk && (
            <button type="submit" class="primary" ref={ok}>
              {okLabel}
            </button>
          )}
        </div>
      </form>
    </div>
  );
}

export function Field({ label, children, class: extra }: { label: string; children?: ComponentChildren; class?: string }) {
  return (
    <label class={extra ? `field ${extra}` : 'field'}>
      <span>{label}</span>
      {children}
    </label>
  );
}
