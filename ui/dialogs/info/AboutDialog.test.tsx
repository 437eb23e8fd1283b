// @vitest-environment happy-dom
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const opened = vi.hoisted(() => [] as string[]);
vi.mock('../../base/bridge', async (real) => ({
  ...(await real<typeof import('../../base/bridge')>()),
  openResourceFile: async (file: string) => void opened.push(file),
}));

const { AboutDialog } = await import('./AboutDialog');

const repoFile = (name: string) => readFileSync(join(__dirname, '../../..', name), 'utf8');

let host: HTMLElement;
const shown = () => host.querySelector('.about-licence');
const press = (label: string) =>
  act(() => [...host.querySelectorAll<HTMLButtonElement>('.about-legal button')].find((b) => b.textContent === label)!.click());

beforeEach(() => {
  opened.length = 0;
  host = document.createElement('div');
  document.body.appendChild(host);
  act(() => render(<AboutDialog />, host));
});
afterEach(() => act(() => render(null, host)));

describe('About', () => {
  it('shows the version the host is built with', () => {
    const { version } = JSON.parse(repoFile('config/identity.json'));
    expect(version).toMatch(/^\d+\.\d+\.\d+$/);
    expect(host.querySelector('.about-version')?.textContent).toBe(`Version ${version}`);
  });

  it('shows each licence text inside the dialog, one at a time, and hides it on a second press', () => {
    expect(shown()).toBeNull();
    const cases: [string, string | null][] = [
      ['License', 'LICENSE'],
      ['Third-party licenses', 'THIRD-PARTY-LICENSES.txt'],
      ['Third-party licenses', null],
      ['License', 'LICENSE'],
    ];
    for (const [label, file] of cases) {
      press(label);
      expect(shown()?.textContent ?? null, label).toBe(file && repoFile(file));
    }
    const pressed = [...host.querySelectorAll('.about-legal button')].map((b) => b.getAttribute('aria-expanded'));
    expect(pressed).toEqual(['true', 'false']);
    // nothing is handed to a viewer outside the program
    expect(opened).toEqual([]);
  });
});
