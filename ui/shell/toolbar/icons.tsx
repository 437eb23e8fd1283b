// The line icons of the toolbar, the start screen and the theme preview: each
// a 24-unit square drawn in the current text colour.
import type { JSX } from 'preact';

type Drawing = () => JSX.Element;

// Filled parts take the text colour and draw no outline of their own.
const fill = { fill: 'currentColor', stroke: 'none' } as const;

export const icons = {
  open: () => (
    <>
      <path d="M3 7V5.5A1.5 1.5 0 0 1 4.5 4h4.2l2 2.2h8.8A1.5 1.5 0 0 1 21 7.7V18.5a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z" />
      <path d="M3 10h18" />
    </>
  ),
  toStart: () => (
    <>
      <path d="M5 5v14" />
      <path d="M19 5.5v13L9 12z" />
    </>
  ),
  toEnd: () => (
    <>
      <path d="M5 5.5v13L15 12z" />
      <path d="M19 5v14" />
    </>
  ),
  chevronDown: () => <path d="m6 9 6 6 6-6" />,
  play: () => <path d="M7 4.5v15L19 12z" />,
  pause: () => (
    <>
      <path d="M8.5 5v14" />
      <path d="M15.5 5v14" />
    </>
  ),
  stop: () => <rect x="5.5" y="5.5" width="13" height="13" rx="2.5" />,
  record: () => <circle cx="12" cy="12" r="6.5" {...fill} />,
  loop: () => (
    <>
      <path d="M4 11V9.5A3.5 3.5 0 0 1 7.5 6H19" />
      <path d="m16 3 3 3-3 3" />
      <path d="M20 13v1.5a3.5 3.5 0 0 1-3.5 3.5H5" />
      <path d="m8 21-3-3 3-3" />
    </>
  ),
  metronome: () => (
    <>
      <path d="M9.5 3h5L19 21H5z" />
      <path d="M6.5 15h11" />
      <path d="M12 15 17 5.5" />
    </>
  ),
  countIn: () => (
    <>
      <circle cx="12" cy="13.5" r="7.5" />
      <path d="M12 13.5V9.5" />
      <path d="m12 13.5 3 1.8" />
      <path d="M10 2.5h4" />
      <path d="M12 2.5V6" />
    </>
  ),
  tracks: () => (
    <>
      <path d="M3 6h18" />
      <path d="M3 12h18" />
      <path d="M3 18h18" />
      <circle cx="8" cy="6" r="2" {...fill} />
      <circle cx="15" cy="12" r="2" {...fill} />
      <circle cx="11" cy="18" r="2" {...fill} />
    </>
  ),
  fretboard: () => (
    <>
      <path d="M3 7h18" />
      <path d="M3 12h18" />
      <path d="M3 17h18" />
      <path d="M7 4v16" />
      <path d="M12 4v16" />
      <path d="M17 4v16" />
    </>
  ),
  notation: () => (
    <>
      <path d="M3 7h18" />
      <path d="M3 12h18" />
      <path d="M3 17h18" />
      <ellipse cx="8" cy="16" rx="2.2" ry="1.6" {...fill} />
      <ellipse cx="15" cy="11" rx="2.2" ry="1.6" {...fill} />
      <path d="M10 16V5" />
      <path d="M17 11V3" />
    </>
  ),
  keyboard: () => (
    <>
      <rect x="3" y="5" width="18" height="14" rx="1.5" />
      <path d="M9 13v6" />
      <path d="M15 13v6" />
      <path d="M7.5 5v8" stroke-width="3" />
      <path d="M12 5v8" stroke-width="3" />
      <path d="M16.5 5v8" stroke-width="3" />
    </>
  ),
  drums: () => (
    <>
      <ellipse cx="12" cy="13" rx="8" ry="2.5" />
      <path d="M4 13v5c0 1.4 3.6 2.5 8 2.5s8-1.1 8-2.5v-5" />
      <path d="m6 3 9 8" />
      <path d="m18 3-9 8" />
    </>
  ),
  zoomIn: () => (
    <>
      <circle cx="10.5" cy="10.5" r="6.5" />
      <path d="m15.5 15.5 5 5" />
      <path d="M10.5 7.5v6" />
      <path d="M7.5 10.5h6" />
    </>
  ),
  zoomOut: () => (
    <>
      <circle cx="10.5" cy="10.5" r="6.5" />
      <path d="m15.5 15.5 5 5" />
      <path d="M7.5 10.5h6" />
    </>
  ),
  newFile: () => (
    <>
      <path d="M14 3H6.5A1.5 1.5 0 0 0 5 4.5v15A1.5 1.5 0 0 0 6.5 21h11a1.5 1.5 0 0 0 1.5-1.5V8z" />
      <path d="M14 3v5h5" />
      <path d="M12 11v6" />
      <path d="M9 14h6" />
    </>
  ),
  save: () => (
    <>
      <path d="M12 3v12" />
      <path d="m7 10 5 5 5-5" />
      <path d="M4 20h16" />
    </>
  ),
  undo: () => (
    <>
      <path d="M9 14 4 9l5-5" />
      <path d="M4 9h10.5a5.5 5.5 0 0 1 0 11H11" />
    </>
  ),
  redo: () => (
    <>
      <path d="m15 14 5-5-5-5" />
      <path d="M20 9H9.5a5.5 5.5 0 0 0 0 11H13" />
    </>
  ),
  repeatOpen: () => (
    <>
      <rect x="4" y="4" width="3.5" height="16" {...fill} />
      <path d="M11 4v16" />
      <circle cx="16" cy="9" r="1.6" {...fill} />
      <circle cx="16" cy="15" r="1.6" {...fill} />
    </>
  ),
  repeatClose: () => (
    <>
      <circle cx="8" cy="9" r="1.6" {...fill} />
      <circle cx="8" cy="15" r="1.6" {...fill} />
      <path d="M13 4v16" />
      <rect x="16.5" y="4" width="3.5" height="16" {...fill} />
    </>
  ),
  wave: () => (
    <>
      <path d="M2.5 12h2" />
      <path d="M7 9v6" />
      <path d="M10 5v14" />
      <path d="M13 8v8" />
      <path d="M16 4v16" />
      <path d="M19 10v4" />
      <path d="M21.5 12h0.5" />
    </>
  ),
  doubleBar: () => (
    <>
      <path d="M9 4v16" />
      <path d="M15 4v16" />
    </>
  ),
  ending: () => <path d="M5 20V5h14" />,
  marker: () => (
    <>
      <path d="M6 21V3" />
      <path d="M6 4h11l-2.5 4L17 12H6" />
    </>
  ),
  settings: () => (
    <>
      <circle cx="12" cy="12" r="3.5" />
      <path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1" />
    </>
  ),
} satisfies Record<string, Drawing>;

/** The start screen's new-score tiles, beside the toolbar's own set. */
export const tileIcons = {
  guitar: () => <path d="M3 5h18M3 8h18M3 11h18M3 14h18M3 17h18M3 20h18M12 3v19" />,
  bass: () => <path d="M3 6h18M3 10h18M3 14h18M3 18h18M10 3v18" />,
  band: () => (
    <path d="M2 6h10M2 10h10M2 14h10M15 14.5a3.5 1.5 0 1 0 7 0a3.5 1.5 0 1 0-7 0v4a3.5 1.5 0 0 0 7 0v-4M16 6.5l3 6.5M21.5 6.5L19 13" />
  ),
} satisfies Record<string, Drawing>;

const drawings = { ...icons, ...tileIcons };

export type IconName = keyof typeof drawings;

export function Icon({ name, size = 18 }: { name: IconName; size?: number }) {
  const Drawing = drawings[name];
  return (
    <svg
      class="icon"
      width={size}
      height={size}
      style={{ width: `${size}px`, height: `${size}px` }}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      data-icon={name}
    >
      <Drawing />
    </svg>
  );
}
