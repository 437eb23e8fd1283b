// @vitest-environment happy-dom
// The toolbar inside the desktop host: the page's modules loaded afresh with a
// scripted host object in place.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeHost, type FakeHost } from '../testing/fakeHost';

// each test loads the page's modules afresh, which is slow on a busy machine
vi.setConfig({ testTimeout: 30000, hookTimeout: 60000 });

type Outputs = { system: boolean; ports: string[] };

let host: FakeHost;
let root: HTMLElement;
let page: Awaited<ReturnType<typeof load>>;
// each midi_outputs request waits here until the test answers it
let pending: { resolve: (o: Outputs) => void; reject: (e: string) => void }[];

async function load() {
  vi.resetModules();
  const { render } = await import('preact');
  const { act } = await import('preact/test-utils');
  const { Toolbar } = await import('./Toolbar');
  const { appState } = await import('../base/store');
  const { inputStore } = await import('../guitar/stores');
  act(() => render(<Toolbar />, root));
  return { render, act, appState, inputStore };
}

const $ = (sel: string) => root.querySelector(sel) as HTMLElement;
const select = () => $('.output-select') as HTMLSelectElement;
const options = (sel: HTMLSelectElement) => [...sel.options].map((o) => `${o.value}|${o.text}`);
const settle = () => new Promise((r) => setTimeout(r, 0));
async function answer(i: number, outputs: Outputs) {
  await page.act(async () => {
    pending[i].resolve(outputs);
    await settle();
  });
}

beforeEach(async () => {
  localStorage.clear();
  localStorage.setItem('quorvalin.input', JSON.stringify({ countIn: 5 }));
  pending = [];
  host = fakeHost();
  host.answers.midi_outputs = () => new Promise<Outputs>((resolve, reject) => pending.push({ resolve, reject }));
  host.answers.midi_select = ({ name }) => {
    if (name === 'Broken port') throw 'device is gone';
    return null;
  };
  host.install();
  root = document.createElement('div');
  document.body.appendChild(root);
  page = await load();
});
afterEach(() => {
  page.act(() => page.render(null, root));
  root.remove();
  delete (window as unknown as { __QUORVALIN__?: unknown }).__QUORVALIN__;
});

describe('the sound output select', () => {
  it('asks once when created and offers what the host lists, without GS Wavetable ports', async () => {
    expect(pending).toHaveLength(1);
    await answer(0, { system: true, ports: ['Synth A', 'Microsoft GS Wavetable Synth'] });
    expect(options(select())).toEqual(['system|System MIDI synth', 'builtin|Built-in synth (SoundFont)', 'Synth A|MIDI: Synth A']);
    expect([select().dataset.tip, select().value]).toEqual(['Sound output', 'builtin']);
  });

  it('asks again on focus and on a press, and keeps only the latest request\'s answer', async () => {
    select().dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    select().dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(pending).toHaveLength(3);
    await answer(2, { system: true, ports: ['Newest'] });
    // earlier requests answered late: dropped
    await answer(0, { system: false, ports: ['Oldest'] });
    await answer(1, { system: false, ports: ['Older'] });
    expect(options(select())).toEqual(['system|System MIDI synth', 'builtin|Built-in synth (SoundFont)', 'Newest|MIDI: Newest']);
  });

  it('keeps the list when a request fails', async () => {
    await answer(0, { system: true, ports: ['Synth A'] });
    select().dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    await page.act(async () => {
      pending[1].reject('midi service down');
      await settle();
    });
    expect(options(select())).toHaveLength(3);
  });

  it('chooses through the host and falls back to the built-in synthesiser when the port cannot be opened', async () => {
    await answer(0, { system: true, ports: ['Synth A', 'Broken port'] });
    const choose = async (value: string) => {
      select().value = value;
      await page.act(async () => {
        select().dispatchEvent(new Event('change', { bubbles: true }));
        await settle();
        await settle();
      });
    };
    await choose('Synth A');
    expect(host.calls.filter((c) => c.cmd === 'midi_select').map((c) => c.args.name)).toEqual(['Synth A']);
    expect([page.appState().player.output, select().value]).toEqual(['Synth A', 'Synth A']);
    await choose('Broken port');
    expect([page.appState().player.output, select().value]).toEqual(['builtin', 'builtin']);
    expect(page.appState().message).toBe('Cannot open Broken port: device is gone. Using the built-in synthesizer.');
  });
});

describe('the record controls', () => {
  it('offers the stored count-in last and stores a new choice with the other input preferences', async () => {
    const countIn = $('.count-in-select') as HTMLSelectElement;
    expect([countIn.value, countIn.options.length, countIn.options[9].text, countIn.dataset.tip])
      .toEqual(['5', 10, '5 clicks', 'Clicks before recording starts']);
    countIn.value = '8';
    page.act(() => void countIn.dispatchEvent(new Event('change', { bubbles: true })));
    expect(page.inputStore.getState().prefs.countIn).toBe(8);
    expect(JSON.parse(localStorage.getItem('quorvalin.input')!).countIn).toBe(8);
    expect([countIn.value, countIn.options.length]).toEqual(['8', 9]);
  });

  it('follows the take from the input store alone and runs the record command', async () => {
    const record = () => $('[data-command="sound.recordGuitar"]');
    expect([record().className, record().dataset.tip, record().dataset.kbd]).toEqual(['tb rec', 'Record from guitar', 'F12']);
    page.act(() => page.inputStore.setState({ recording: true }));
    expect([record().className, record().dataset.tip, record().getAttribute('aria-pressed')]).toEqual(['tb rec live on', 'Stop recording', 'true']);
    page.act(() => page.inputStore.setState({ recording: false }));
    // without a player the take cannot start and says why
    page.act(() => record().click());
    expect([page.appState().message, record().className]).toEqual(['Sound is still loading…', 'tb rec']);
  });
});
