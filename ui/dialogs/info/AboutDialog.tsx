// About: the maker's logo in the shade that stands out on the theme, the
// program's texts and version, the band's pages and the two licence texts.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import identity from '../../../config/identity.json';
import licenceText from '../../../LICENSE?raw';
import thirdPartyText from '../../../THIRD-PARTY-LICENSES.txt?raw';
import { openLink } from '../../base/bridge';
import { errorText } from '../../base/errors';
import { registerDialog } from '../../base/DialogHost';
import { Modal } from '../../base/Modal';
import { appState, useApp } from '../../base/store';
import { makerLogos } from '../../themes/logos';
import { logoShade } from './infoText';

export const copyrightYear = 2026;

const line = { fill: 'none', stroke: 'currentColor', 'stroke-width': 1.4, 'stroke-linecap': 'round', 'stroke-linejoin': 'round' } as const;

function LineIcon({ children }: { children: ComponentChildren }) {
  return (
    <svg class="icon" width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" {...line}>
      {children}
    </svg>
  );
}

export const bandLinks: readonly { name: string; url: string; icon: ComponentChildren }[] = [
  {
    name: 'Bandcamp',
    url: 'https://voldrake.bandcamp.com',
    icon: <path d="M5.5 4.5h9l-4 7h-9z" />,
  },
  {
    name: 'YouTube',
    url: 'https://www.youtube.com/@voldrake',
    icon: (
      <>
        <rect x="1.5" y="3.5" width="13" height="9" rx="2.5" />
        <path d="M6.5 6v4l3.5-2z" />
      </>
    ),
  },
  {
    name: 'Instagram',
    url: 'https://www.instagram.com/voldrake',
    icon: (
      <>
        <rect x="2" y="2" width="12" height="12" rx="3.5" />
        <circle cx="8" cy="8" r="2.8" />
        <circle cx="11.6" cy="4.4" r=".4" />
      </>
    ),
  },
];

export const allLinksUrl = 'https://linktr.ee/voldrake';

export const licenceFiles = [
  { label: 'License', file: 'LICENSE.txt' },
  { label: 'Third-party licenses', file: 'THIRD-PARTY-LICENSES.txt' },
] as const;

// The texts travel with the page, so they read the same in the window and in
// a browser and need no viewer outside the program.
export const licenceTexts: Record<(typeof licenceFiles)[number]['file'], string> = {
  'LICENSE.txt': licenceText,
  'THIRD-PARTY-LICENSES.txt': thirdPartyText,
};

/** The host's version, from the identity the host itself is built with. */
export const programVersion: string = identity.version;

const reportFailure = (what: string) => (e: unknown) => appState().say(`Cannot open ${what}: ${errorText(e)}`);

function rootText(): string {
  return getComputedStyle(document.documentElement).getPropertyValue('--text');
}

export function AboutDialog() {
  const theme = useApp((s) => s.view.theme);
  const tint = useApp((s) => s.view.glassTint);
  const [text, setText] = useState(rootText);
  // the frame applies a new theme before effects run: read the colour then
  useEffect(() => setText(rootText()), [theme, tint]);
  const shade = logoShade(text);
  const [licence, setLicence] = useState<keyof typeof licenceTexts | null>(null);
  const licenceButton = ({ label, file }: (typeof licenceFiles)[number]) => (
    <button class="licence" aria-expanded={licence === file} onClick={() => setLicence(licence === file ? null : file)}>
      {label}
    </button>
  );

  return (
    <Modal title="About Quorvalin" wide>
      <div class="about">
        <img class="about-logo" src={makerLogos[shade]} alt="Voldrake" data-shade={shade} draggable={false} />
        <div class="about-text">
          <h3>By a guitarist, for guitarists</h3>
          <p class="about-by">Lorvetan, Voldrake</p>
          <p class="about-version">Version {programVersion}</p>
          <p>
            Quorvalin is nostalgia for the old programs that simply worked - a yellow cursor that goes where it is told, a
            shortcut for everything, no account, no subscription, no cloud. The good old workflow in a new coat of paint.
            Cosmic dread sold separately.
          </p>
          <details class="about-more">
            <summary>More Info</summary>
            <p>
              Voldrake plays black death metal, about cosmic horror and existential dread. Its guitarist also suffers from a
              smaller, more personal horror: modern tab editors, where every button hides three menus deep and the cursor
              has opinions.
            </p>
            <div class="about-links">
              {bandLinks.map((l) => (
                <button key={l.name} class="small about-link" data-tip={l.url} onClick={() => openLink(l.url).catch(reportFailure(l.url))}>
                  <LineIcon>{l.icon}</LineIcon>
                  {l.name}
                </button>
              ))}
              <button class="small about-link" data-tip={allLinksUrl} onClick={() => openLink(allLinksUrl).catch(reportFailure(allLinksUrl))}>
                All links
              </button>
            </div>
          </details>
          <p class="about-legal">
            © {copyrightYear} the Quorvalin authors. Free software; see{' '}
            {licenceButton(licenceFiles[0])}.{' '}
            {licenceButton(licenceFiles[1])}
          </p>
          {licence && (
            <pre class="about-licence" tabIndex={0} data-file={licence}>
              {licenceTexts[licence]}
            </pre>
          )}
        </div>
      </div>
    </Modal>
  );
}

registerDialog('about', AboutDialog);
