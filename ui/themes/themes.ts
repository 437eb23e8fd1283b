// The ten themes. Applying one writes custom properties and data attributes
// on the document element; the style sheet does the rest, so a change of
// theme never re-creates components.

export type Density = 'compact' | 'regular' | 'touch';
export type FontKey = 'plex' | 'rounded' | 'mono' | 'condensed' | 'system' | 'serif';

export interface UiColours {
  bg: string;
  panel: string;
  solid: string;
  panel2: string;
  line: string;
  text: string;
  muted: string;
  accent: string;
  accentText: string;
  accent2: string;
  cursor: string;
  wallpaper: string;
}

export interface ScoreColours {
  paper: string;
  glyph: string;
  secondary: string;
  staff: string;
  barLine: string;
  barNumber: string;
  info: string;
}

export interface Theme {
  id: string;
  name: string;
  note: string;
  dark: boolean;
  density: Density;
  toolbar: 'top' | 'bottom' | 'left';
  buttons: 'flat' | 'bubble' | 'glow' | 'pixel' | 'bevel' | 'pill' | 'ink';
  font: FontKey;
  radius: number;
  glass: boolean;
  ui: UiColours;
  score: ScoreColours;
}

export const densities: Record<Density, { control: number; row: number; cell: number; font: number }> = {
  compact: { control: 24, row: 22, cell: 24, font: 12 },
  regular: { control: 30, row: 28, cell: 30, font: 13 },
  touch: { control: 42, row: 36, cell: 36, font: 15 },
};

export const fontStacks: Record<FontKey, string> = {
  system: "-apple-system, BlinkMacSystemFont, 'SF Pro Text', 'Segoe UI', Roboto, sans-serif",
  rounded: "ui-rounded, 'SF Pro Rounded', 'Arial Rounded MT Bold', 'Nunito', 'Varela Round', sans-serif",
  mono: "ui-monospace, 'SF Mono', Menlo, Consolas, 'Courier New', monospace",
  serif: "'New York', 'Iowan Old Style', 'Palatino Linotype', Georgia, serif",
  condensed: "'SF Compact Text', 'Avenir Next Condensed', 'Arial Narrow', 'Roboto Condensed', sans-serif",
  plex: "'IBM Plex Sans', -apple-system, 'Segoe UI', sans-serif",
};

export const glassTints: readonly { label: string; colour: string }[] = [
  { label: 'Ice', colour: '#14283c' },
  { label: 'Aurora', colour: '#2a1f5c' },
  { label: 'Rose', colour: '#4a1d3a' },
  { label: 'Mint', colour: '#0f3b35' },
  { label: 'Amber', colour: '#4a3212' },
  { label: 'Graphite', colour: '#26282c' },
  { label: 'Snow', colour: '#e8eef5' },
];

const neonUi: UiColours = {
  bg: '#0b0618',
  panel: 'rgba(18,8,38,0.78)',
  solid: '#120826',
  panel2: 'rgba(255,255,255,0.04)',
  line: '#3d1f6e',
  text: '#f4e9ff',
  muted: '#a98bd6',
  accent: '#ff2bd6',
  accentText: '#16001a',
  accent2: '#22f2ff',
  cursor: '#22f2ff',
  wallpaper:
    'linear-gradient(transparent 0 calc(100% - 1px),rgba(255,43,214,0.18) 0) 0 0/100% 40px,linear-gradient(90deg,transparent 0 calc(100% - 1px),rgba(34,242,255,0.12) 0) 0 0/40px 100%,linear-gradient(180deg,#0b0618 0%,#1d0b3a 60%,#3a0d4f 100%)',
};

// The classic sheet that neon-sheet and glacier share, with their own paper
// and bar numbers.
const whiteSheet = { glyph: '#111111', secondary: '#555555', staff: '#9a9a9a', barLine: '#333333', info: '#111111' };

export const themes: readonly Theme[] = [
  {
    id: 'quorvalin', name: 'Quorvalin',
    note: 'The house look: ink and graphite chrome, amber accent, IBM Plex type, a classic white sheet.',
    dark: true, density: 'regular', toolbar: 'top', buttons: 'flat', font: 'plex', radius: 8, glass: false,
    ui: {
      bg: '#121318', panel: '#1e2027', solid: '#1e2027', panel2: '#2a2d36', line: '#2a2d36', text: '#f2efe8',
      muted: '#a9aeba', accent: '#e8a33d', accentText: '#121318', accent2: '#6fa3c7', cursor: '#e8a33d',
      wallpaper: '#121318',
    },
    score: { paper: '#ffffff', glyph: '#121318', secondary: '#4a4e5a', staff: '#8a8f9c', barLine: '#2a2d36', barNumber: '#b4730f', info: '#121318' },
  },
  {
    id: 'bubble', name: 'Bubble Pop',
    note: 'Candy colours, chunky glossy buttons that bounce, a dock at the bottom - like a kids\u2019 game.',
    dark: false, density: 'touch', toolbar: 'bottom', buttons: 'bubble', font: 'rounded', radius: 22, glass: false,
    ui: {
      bg: '#ffe9f6', panel: '#fff6fb', solid: '#fff6fb', panel2: '#ffffff', line: '#f5b8dc', text: '#5b2a86',
      muted: '#a06cc8', accent: '#ff4fa3', accentText: '#ffffff', accent2: '#38c6ff', cursor: '#ffd23f',
      wallpaper:
        'radial-gradient(circle at 12% 18%,#ffd6ee 0 60px,transparent 61px),radial-gradient(circle at 88% 12%,#c9f1ff 0 90px,transparent 91px),radial-gradient(circle at 70% 85%,#fff2b3 0 70px,transparent 71px),radial-gradient(circle at 25% 90%,#d9ccff 0 50px,transparent 51px),linear-gradient(160deg,#ffe3f3,#e3f6ff)',
    },
    score: { paper: '#fffdf7', glyph: '#4a2370', secondary: '#8a5bb3', staff: '#d6a8e8', barLine: '#7b3fa8', barNumber: '#ff4fa3', info: '#5b2a86' },
  },
  {
    id: 'neon', name: 'Neon Arcade',
    note: 'Synthwave night: glowing magenta and cyan outlines, monospace HUD type, grid floor.',
    dark: true, density: 'regular', toolbar: 'top', buttons: 'glow', font: 'mono', radius: 6, glass: true,
    ui: neonUi,
    score: { paper: '#0f0820', glyph: '#f4e9ff', secondary: '#a98bd6', staff: '#5a3a8f', barLine: '#ff2bd6', barNumber: '#22f2ff', info: '#f4e9ff' },
  },
  {
    id: 'neon-sheet', name: 'Neon Arcade \u00b7 White Sheet',
    note: 'The same neon arcade around a classic sheet: black notes on white paper.',
    dark: true, density: 'regular', toolbar: 'top', buttons: 'glow', font: 'mono', radius: 6, glass: true,
    ui: neonUi,
    score: { ...whiteSheet, paper: '#ffffff', barNumber: '#c2185b' },
  },
  {
    id: 'pixel', name: 'Pixel Quest',
    note: '8-bit adventure: hard pixel shadows, square buttons that press down, bold blocky type.',
    dark: false, density: 'regular', toolbar: 'top', buttons: 'pixel', font: 'mono', radius: 0, glass: false,
    ui: {
      bg: '#9bd0ff', panel: '#fef3c7', solid: '#fef3c7', panel2: '#ffffff', line: '#1b1b1b', text: '#1b1b1b',
      muted: '#5b4a2e', accent: '#e63946', accentText: '#ffffff', accent2: '#2a9d8f', cursor: '#ffd60a',
      wallpaper: 'linear-gradient(180deg,#9bd0ff 0 70%,#7ccf6b 70% 100%)',
    },
    score: { paper: '#fffdf2', glyph: '#1b1b1b', secondary: '#4a4a4a', staff: '#8a8a8a', barLine: '#1b1b1b', barNumber: '#e63946', info: '#1b1b1b' },
  },
  {
    id: 'rack', name: 'Steel Rack',
    note: 'Studio hardware: brushed metal, bevelled keys with LED states, tools in a rack on the left.',
    dark: true, density: 'compact', toolbar: 'left', buttons: 'bevel', font: 'condensed', radius: 3, glass: false,
    ui: {
      bg: '#2b2d31', panel: 'linear-gradient(180deg,#4a4d53,#35373c)', solid: '#3a3c41', panel2: '#2a2c30',
      line: '#1a1b1e', text: '#e9e9ea', muted: '#a2a5ab', accent: '#43e97b', accentText: '#06210f',
      accent2: '#ffb020', cursor: '#ffb020',
      wallpaper: 'repeating-linear-gradient(90deg,#303236 0 2px,#2c2e32 2px 4px)',
    },
    score: { paper: '#f4f1ea', glyph: '#141414', secondary: '#555555', staff: '#9a9a9a', barLine: '#222222', barNumber: '#d35400', info: '#141414' },
  },
  {
    id: 'slate', name: 'Mixdown Slate',
    note: 'Modern DAW dark, flat and dense: thin lines, dark paper, everything one glance away.',
    dark: true, density: 'compact', toolbar: 'top', buttons: 'flat', font: 'system', radius: 4, glass: false,
    ui: {
      bg: '#1e2228', panel: '#262b33', solid: '#262b33', panel2: '#303641', line: '#3a414d', text: '#d8dee9',
      muted: '#8892a2', accent: '#5e9cff', accentText: '#071226', accent2: '#f6c177', cursor: '#f6c177',
      wallpaper: '#1e2228',
    },
    score: { paper: '#20252c', glyph: '#e5e9f0', secondary: '#9aa5b5', staff: '#4c5666', barLine: '#c2cad6', barNumber: '#f6c177', info: '#e5e9f0' },
  },
  {
    id: 'glacier', name: 'Glacier Glass',
    note: 'Frosted floating panels over an icy aurora; airy spacing and pill buttons.',
    dark: true, density: 'regular', toolbar: 'top', buttons: 'pill', font: 'system', radius: 16, glass: true,
    ui: {
      bg: '#0a1622', panel: 'rgba(20,40,60,0.45)', solid: '#13263a', panel2: 'rgba(255,255,255,0.10)',
      line: 'rgba(255,255,255,0.16)', text: '#f2f8ff', muted: '#b6cbe0', accent: '#7fe3ff', accentText: '#002230',
      accent2: '#b48bff', cursor: '#ffe27a',
      wallpaper:
        'radial-gradient(900px 500px at 20% 0%,#1e6a8a 0%,transparent 60%),radial-gradient(800px 600px at 85% 100%,#5b3aa8 0%,transparent 55%),#07121d',
    },
    score: { ...whiteSheet, paper: 'rgba(250,252,255,0.97)', barNumber: '#2a7fb8' },
  },
  {
    id: 'vinyl', name: 'Sunset Vinyl',
    note: 'Seventies record sleeve: warm stripes, groovy round buttons, cream paper.',
    dark: false, density: 'regular', toolbar: 'bottom', buttons: 'pill', font: 'rounded', radius: 18, glass: false,
    ui: {
      bg: '#f6e7cf', panel: '#fbefdb', solid: '#fbefdb', panel2: '#fff8ec', line: '#e0b98a', text: '#4a2511',
      muted: '#8a5a33', accent: '#e8590c', accentText: '#fff4e6', accent2: '#c2255c', cursor: '#f59f00',
      wallpaper:
        'linear-gradient(180deg,#f6e7cf 0 72%,#f59f00 72% 76%,#e8590c 76% 80%,#c2255c 80% 84%,#6f2dbd 84% 88%,#f6e7cf 88%)',
    },
    score: { paper: '#fff8ec', glyph: '#3a1c0b', secondary: '#7a4a28', staff: '#c9a47a', barLine: '#5a2e12', barNumber: '#e8590c', info: '#3a1c0b' },
  },
  {
    id: 'ink', name: 'Ink & Quill',
    note: 'A composer\u2019s desk: parchment, serif type, hand-inked underlined buttons, calm.',
    dark: false, density: 'regular', toolbar: 'left', buttons: 'ink', font: 'serif', radius: 2, glass: false,
    ui: {
      bg: '#efe6d2', panel: '#ece1c6', solid: '#ece1c6', panel2: '#f6efdd', line: '#b9a782', text: '#2f2416',
      muted: '#75664c', accent: '#8b2e1f', accentText: '#fff7ea', accent2: '#2e5a8b', cursor: '#e0a526',
      wallpaper: 'radial-gradient(circle at 30% 20%,#f6eed9,#e6d9bb)',
    },
    score: { paper: '#f8f1df', glyph: '#22190f', secondary: '#5f4f36', staff: '#a8977a', barLine: '#3a2d1c', barNumber: '#8b2e1f', info: '#22190f' },
  },
];

export function findTheme(id: string | null | undefined): Theme {
  return themes.find((t) => t.id === id) ?? themes[0];
}

function readQueryKey(key: string): string | null {
  if (typeof location === 'undefined') return null;
  return new URLSearchParams(location.search).get(key);
}

/** The address's `theme` key, read once when the page loads. */
export const forcedThemeId: string | null = readQueryKey('theme');

export function themeFor(id: string | null | undefined, forced: string | null = forcedThemeId): Theme {
  return findTheme(forced !== null ? forced : id);
}

const HEX = /^#[0-9a-fA-F]{6}$/;

/** Only "#rrggbb" is a tint: anything else (an address is outside input) is none. */
export function isTint(text: unknown): text is string {
  return typeof text === 'string' && HEX.test(text);
}

export function hexToRgb(hex: string): [number, number, number] {
  const h = hex.replace('#', '');
  return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
}

export function tintGlass(theme: Theme, tint: string | null | undefined): Theme {
  if (!tint || theme.id !== 'glacier' || !isTint(tint)) return theme;
  const [r, g, b] = hexToRgb(tint);
  const light = (r * 299 + g * 587 + b * 114) / 1000 > 150;
  const ui: UiColours = {
    ...theme.ui,
    panel: light ? `rgba(${r},${g},${b},0.62)` : `rgba(${r},${g},${b},0.5)`,
    solid: tint,
    panel2: light ? 'rgba(255,255,255,0.55)' : 'rgba(255,255,255,0.10)',
    line: light ? 'rgba(0,0,0,0.12)' : 'rgba(255,255,255,0.16)',
  };
  if (light) Object.assign(ui, { text: '#10202f', muted: '#4a5d70', accent: '#0a84ff', accentText: '#ffffff' });
  return { ...theme, ui };
}

/** How long the colours fade when the theme changes (the style sheet's .22s and a frame). */
export const THEME_FADE_MS = 300;
const fading = new WeakMap<HTMLElement, ReturnType<typeof setTimeout>>();

// The fade is for a change of theme only: with it always on, a toolbar
// button's state (the duration at the cursor) lagged each move by the fade,
// and stood half-faded while the page was busy.
function fadeColours(element: HTMLElement): void {
  const running = fading.get(element);
  if (running !== undefined) clearTimeout(running);
  element.setAttribute('data-theme-changing', '');
  fading.set(
    element,
    setTimeout(() => {
      fading.delete(element);
      element.removeAttribute('data-theme-changing');
    }, THEME_FADE_MS),
  );
}

export function applyTheme(theme: Theme, element: HTMLElement = document.documentElement): void {
  // the first theme is drawn as it is, with nothing to fade from
  if (element.hasAttribute('data-theme')) fadeColours(element);
  const d = densities[theme.density];
  const { ui } = theme;
  const props: [string, string][] = [
    ['--bg', ui.bg],
    ['--panel', ui.panel],
    ['--panel-solid', ui.solid],
    ['--panel-2', ui.panel2],
    ['--line', ui.line],
    ['--text', ui.text],
    ['--muted', ui.muted],
    ['--accent', ui.accent],
    ['--accent-text', ui.accentText],
    ['--accent2', ui.accent2],
    ['--accent-soft', `color-mix(in srgb, ${ui.accent} 22%, transparent)`],
    ['--cursor', ui.cursor],
    ['--paper', theme.score.paper],
    ['--wallpaper', ui.wallpaper],
    ['--radius', `${theme.radius}px`],
    ['--control', `${d.control}px`],
    ['--row', `${d.row}px`],
    ['--cell', `${d.cell}px`],
    ['--font-size', `${d.font}px`],
    ['--font', fontStacks[theme.font]],
  ];
  for (const [name, value] of props) element.style.setProperty(name, value);
  element.setAttribute('data-theme', theme.id);
  element.setAttribute('data-density', theme.density);
  element.setAttribute('data-toolbar', theme.toolbar);
  element.setAttribute('data-buttons', theme.buttons);
  element.setAttribute('data-font', theme.font);
  element.setAttribute('data-glass', theme.glass ? 'true' : 'false');
  element.style.colorScheme = theme.dark ? 'dark' : 'light';
}
