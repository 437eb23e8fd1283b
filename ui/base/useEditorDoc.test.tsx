// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { EditorDocument } from '../editor/editorDoc';
import { newScoreFor } from '../editor/scoreParts';
import { useEditorDoc } from './useEditorDoc';

describe('useEditorDoc', () => {
  it('draws a subscribed component again on every change and lets go of it when removed', () => {
    const doc = new EditorDocument(newScoreFor('guitar'));
    const host = document.createElement('div');
    function Bar() {
      const d = useEditorDoc(doc);
      return <span>{`bar ${d.cursor.bar + 1}`}</span>;
    }
    act(() => render(<Bar />, host));
    expect(host.textContent).toBe('bar 1');
    act(() => doc.gotoBar(2));
    expect(host.textContent).toBe('bar 3');
    expect(doc.listeners.size).toBe(1);
    act(() => render(null, host));
    expect(doc.listeners.size).toBe(0);
  });

  it('draws cursor moves within a track once after the next frame, and another track, an edit or a save at once', async () => {
    const doc = new EditorDocument(newScoreFor('band'));
    const host = document.createElement('div');
    let draws = 0;
    function Place() {
      const d = useEditorDoc(doc, { movesAfterFrame: true });
      draws++;
      return <span>{`track ${d.cursor.track + 1} bar ${d.cursor.bar + 1} rev ${d.revision}${d.dirty ? ' dirty' : ''}`}</span>;
    }
    act(() => render(<Place />, host));
    const start = draws;
    act(() => doc.gotoBar(1));
    act(() => doc.gotoBar(2));
    expect(host.textContent).toBe('track 1 bar 1 rev 0');
    // drawn once the frames after the moves are out, with no move between
    for (let i = 0; i < 100 && host.textContent === 'track 1 bar 1 rev 0'; i++) await act(() => new Promise<void>((res) => setTimeout(res, 10)));
    expect(host.textContent).toBe('track 1 bar 3 rev 0');
    expect(draws - start).toBe(1);
    act(() => doc.gotoTrack(1));
    expect(host.textContent).toBe('track 2 bar 3 rev 0');
    act(() => doc.typeDigit(5));
    expect(host.textContent).toBe(`track 2 bar 3 rev ${doc.revision} dirty`);
    act(() => doc.markSaved());
    expect(host.textContent).toBe(`track 2 bar 3 rev ${doc.revision}`);
    act(() => render(null, host));
    expect(doc.listeners.size).toBe(0);
  });
});
