// @vitest-environment happy-dom
// The page entry picks its page from the address and then loads the watcher.
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.setConfig({ testTimeout: 30_000 });

vi.mock('./App', () => ({ App: () => <div id="page">editor</div> }));
vi.mock('./ThemePages', () => ({
  ThemePreview: ({ id }: { id: string }) => <div id="page">preview {id}</div>,
  ThemeGallery: () => <div id="page">gallery</div>,
}));
const watched = vi.fn();
vi.mock('./diagWatch', () => ({ watchDiag: watched }));

afterEach(() => {
  document.body.innerHTML = '';
  watched.mockClear();
});

describe('page entry', () => {
  it.each([
    ['', 'editor'],
    ['?preview=', 'editor'],
    ['?preview=ink', 'preview ink'],
    ['?showcase&preview=ink', 'preview ink'],
    ['?preview=nope', 'preview nope'],
    ['?showcase', 'gallery'],
    ['?showcase=0&theme=rack', 'gallery'],
    ['?demo', 'editor'],
  ])('%j renders the %s', async (query, page) => {
    vi.resetModules();
    history.replaceState(null, '', `/index.html${query}`);
    document.body.innerHTML = '<div id="root"></div>';
    await import('./main');
    // the page is drawn once the interface faces are in, or after a short wait
    await vi.waitFor(() => expect(document.getElementById('page')?.textContent).toBe(page), { timeout: 5_000 });
    await vi.waitFor(() => expect(watched).toHaveBeenCalled(), { timeout: 15_000 });
  });

  it('says in the status line when an edit had to be rolled back', async () => {
    vi.resetModules();
    history.replaceState(null, '', '/index.html');
    document.body.innerHTML = '<div id="root"></div>';
    const { editorDoc, appStore } = await import('./main');
    const broken = () => {
      throw new Error('boom');
    };
    expect(editorDoc.run(broken)).toBe(false);
    expect(appStore.getState().message).toBe('This edit could not be applied: boom');
  });
});
