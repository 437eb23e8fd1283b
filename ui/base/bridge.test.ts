// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Call = { cmd: string; args: Record<string, unknown> };

function fakeHost(answers: Record<string, unknown> = {}) {
  const calls: Call[] = [];
  return {
    calls,
    invoke: (cmd: string, args: Record<string, unknown>) => {
      calls.push({ cmd, args });
      const a = answers[cmd];
      return a instanceof Error ? Promise.reject(a.message) : Promise.resolve(typeof a === 'function' ? a(args) : a ?? null);
    },
    listen: () => () => {},
    channel: () => ({}),
  };
}

async function bridgeWith(host: unknown) {
  vi.resetModules();
  (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__ = host;
  return import('./bridge');
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  delete (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__;
  vi.restoreAllMocks();
});

describe('inside the host', () => {
  it('askSaveChanges maps the pressed label; a box closed without a button is cancel', async () => {
    for (const [label, answer] of [['Yes', 'yes'], ['No', 'no'], ['Cancel', 'cancel'], ['cancel', 'cancel']]) {
      const host = fakeHost({ 'plugin:dialog|message': label });
      const { askSaveChanges } = await bridgeWith(host);
      expect(await askSaveChanges('Save "x"?')).toBe(answer);
      expect(host.calls[0].args).toEqual({ message: 'Save "x"?', title: 'Save changes?', kind: 'warning', buttons: ['Yes', 'No', 'Cancel'] });
    }
  });

  it('askConfirm is true exactly for the OK label; showError is an error box with one OK', async () => {
    const host = fakeHost({ 'plugin:dialog|message': 'Restore' });
    const { askConfirm, showError } = await bridgeWith(host);
    expect(await askConfirm('Restore?', 'Restore', 'Discard')).toBe(true);
    expect(await askConfirm('Delete?', 'Delete')).toBe(false);
    await showError('Cannot open x');
    expect(host.calls.map((c) => c.args)).toEqual([
      { message: 'Restore?', kind: 'warning', buttons: ['Restore', 'Discard'] },
      { message: 'Delete?', kind: 'warning', buttons: ['Delete', 'Cancel'] },
      { message: 'Cannot open x', kind: 'error' },
    ]);
  });

  it('pickScoreFile offers the two filters, reads the chosen file, and a cancel or a list is null', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(new Uint8Array([1, 2, 3])));
    const host = fakeHost({ 'plugin:dialog|open': '/home/u/song.gp5' });
    const { pickScoreFile } = await bridgeWith(host);
    const picked = await pickScoreFile();
    expect(picked).toEqual({ name: 'song.gp5', path: '/home/u/song.gp5', data: new Uint8Array([1, 2, 3]) });
    expect(host.calls[0].args).toEqual({
      multiple: false,
      filters: [
        { name: 'Tablatures and MIDI', extensions: ['gp', 'gp3', 'gp4', 'gp5', 'gpx', 'musicxml', 'xml', 'mxl', 'capx', 'mid', 'midi'] },
        { name: 'All files', extensions: ['*'] },
      ],
    });
    expect(String(fetchSpy.mock.calls[0][0])).toBe('/__fs/read?path=%2Fhome%2Fu%2Fsong.gp5');
    for (const answer of [null, ['/a.gp', '/b.gp']]) {
      const { pickScoreFile: pick } = await bridgeWith(fakeHost({ 'plugin:dialog|open': answer }));
      expect(await pick()).toBeNull();
    }
  });

  it('a failed read rejects with the host error text', async () => {
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('No such file or directory', { status: 404 }));
    const { readScoreFile } = await bridgeWith(fakeHost());
    await expect(readScoreFile('/gone.gp')).rejects.toBe('No such file or directory');
  });

  it('saveBytes with a path writes without a dialog; without one asks with one filter; cancel is null', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch').mockImplementation(async () => new Response(''));
    let host = fakeHost();
    let { saveBytes } = await bridgeWith(host);
    expect(await saveBytes(new Uint8Array([9]), 'x.gp', 'gp', '/d/x.gp')).toEqual({ path: '/d/x.gp', name: 'x.gp' });
    expect(host.calls).toHaveLength(0);
    expect(fetchSpy.mock.calls[0][1]).toMatchObject({ method: 'POST' });

    host = fakeHost({ 'plugin:dialog|save': '/d/song.mid' });
    ({ saveBytes } = await bridgeWith(host));
    expect(await saveBytes(new Uint8Array([9]), 'song.mid', 'mid', null)).toEqual({ path: '/d/song.mid', name: 'song.mid' });
    expect(host.calls[0].args).toEqual({ defaultPath: 'song.mid', filters: [{ name: 'MID', extensions: ['mid'] }] });

    ({ saveBytes } = await bridgeWith(fakeHost({ 'plugin:dialog|save': null })));
    const writes = fetchSpy.mock.calls.length;
    expect(await saveBytes(new Uint8Array([9]), 'x.gp', 'gp', null)).toBeNull();
    expect(fetchSpy.mock.calls.length).toBe(writes);
  });

  it('a failed write rejects with the host error text, after naming the file it wrote', async () => {
    vi.spyOn(globalThis, 'fetch').mockImplementation(async () => new Response('Permission denied', { status: 500 }));
    let { saveBytes } = await bridgeWith(fakeHost());
    const named: string[] = [];
    await expect(saveBytes(new Uint8Array([1]), 'x.gp', 'gp', '/ro/x.gp', (n) => named.push(n))).rejects.toBe('Permission denied');
    ({ saveBytes } = await bridgeWith(fakeHost({ 'plugin:dialog|save': '/ro/Chosen.gp' })));
    await expect(saveBytes(new Uint8Array([1]), 'Title.gp', 'gp', null, (n) => named.push(n))).rejects.toBe('Permission denied');
    ({ saveBytes } = await bridgeWith(fakeHost({ 'plugin:dialog|save': null })));
    expect(await saveBytes(new Uint8Array([1]), 'Title.gp', 'gp', null, (n) => named.push(n))).toBeNull();
    expect(named).toEqual(['x.gp', 'Chosen.gp']);
  });

  it('openResourceFile resolves in the resource directory and opens the path', async () => {
    const host = fakeHost({ 'plugin:path|resolve_directory': '/opt/q', 'plugin:path|join': (a: { paths: string[] }) => a.paths.join('/') });
    const { openResourceFile, openLink } = await bridgeWith(host);
    await openResourceFile('LICENSE.txt');
    await openLink('https://example.org/');
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['plugin:path|resolve_directory', { directory: 'Resource' }],
      ['plugin:path|join', { paths: ['/opt/q', 'LICENSE.txt'] }],
      ['plugin:opener|open_path', { path: '/opt/q/LICENSE.txt' }],
      ['plugin:opener|open_url', { url: 'https://example.org/' }],
    ]);
  });
});

describe('in a browser', () => {
  it('questions use the browser boxes and answer only yes or no', async () => {
    const { askSaveChanges, askConfirm, showError, inHost } = await bridgeWith(undefined);
    expect(inHost).toBe(false);
    const confirm = vi.fn().mockReturnValueOnce(true).mockReturnValueOnce(false).mockReturnValueOnce(true);
    const alert = vi.fn();
    Object.assign(window, { confirm, alert });
    expect(await askSaveChanges('Save?')).toBe('yes');
    expect(await askSaveChanges('Save?')).toBe('no');
    expect(confirm.mock.calls[0][0]).toBe('Save?\n\nOK saves, Cancel discards the changes.');
    expect(await askConfirm('Sure?', 'Delete')).toBe(true);
    await showError('Cannot open x');
    expect(alert).toHaveBeenCalledWith('Cannot open x');
  });

  it('saveBytes downloads under the default name and answers no path', async () => {
    const { saveBytes } = await bridgeWith(undefined);
    const clicks: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(this.download);
    });
    expect(await saveBytes(new Uint8Array([1]), 'Untitled.gp', 'gp', null)).toEqual({ path: null, name: 'Untitled.gp' });
    expect(clicks).toEqual(['Untitled.gp']);
    expect(document.querySelectorAll('a[download]').length).toBe(0);
  });

  describe('the file chooser', () => {
    /** Answers the next chooser as a person would: a file, or closing it. */
    function person(answer: File | null) {
      vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementationOnce(function (this: HTMLInputElement) {
        setTimeout(() => {
          if (answer) {
            Object.defineProperty(this, 'files', { value: [answer], configurable: true });
            this.dispatchEvent(new Event('change'));
          } else this.dispatchEvent(new Event('cancel'));
        }, 0);
      });
    }
    const within = <T,>(p: Promise<T>) =>
      Promise.race([p, new Promise<string>((r) => setTimeout(() => r('never settled'), 1000))]);

    it.each([
      ['Open', async (b: typeof import('./bridge')) => (await b.pickScoreFile())?.name ?? null, 'song.gp'],
      ['the chooser of recordings', async (b: typeof import('./bridge')) => (await b.pickBrowserFile(['ogg', 'mp3']))?.name ?? null, 'take.ogg'],
    ])('%s settles with the file, or null when closed, and leaves no input behind', async (_, pick, name) => {
      const bridge = await bridgeWith(undefined);
      person(null);
      expect(await within(pick(bridge))).toBeNull();
      person(new File([new Uint8Array([1, 2, 3])], name));
      expect(await within(pick(bridge))).toBe(name);
      expect(document.querySelectorAll('input[type=file]').length).toBe(0);
    });

    it('Open reads the chosen file, accepting every score kind', async () => {
      const bridge = await bridgeWith(undefined);
      let accept = '';
      vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementationOnce(function (this: HTMLInputElement) {
        accept = this.accept;
        Object.defineProperty(this, 'files', { value: [new File([new Uint8Array([7, 8])], 'a.gp5')] });
        this.dispatchEvent(new Event('change'));
      });
      expect(await within(bridge.pickScoreFile())).toEqual({ name: 'a.gp5', path: null, data: new Uint8Array([7, 8]) });
      expect(accept.split(',')).toEqual(bridge.openExtensions.map((e) => '.' + e));
    });
  });

  it('openResourceFile does nothing', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const { openResourceFile } = await bridgeWith(undefined);
    await openResourceFile('LICENSE.txt');
    expect(fetchSpy).not.toHaveBeenCalled();
  });
});
