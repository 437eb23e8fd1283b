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
});
