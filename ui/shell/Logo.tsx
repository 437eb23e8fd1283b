// The product mark: a triangle in the accent colour crossed by three lines.
import { useState } from 'preact/hooks';

let logos = 0;

export function Logo({ size = 18 }: { size?: number }) {
  // two marks can be on screen at once (menu bar and start screen): each clips with its own id
  const [clip] = useState(() => `logo-clip-${++logos}`);
  return (
    <svg class="logo" width={size} height={size} viewBox="0 0 32 32" aria-hidden="true">
      <defs>
        <clipPath id={clip}>
          <polygon points="16,2.5 23.5,29.5 8.5,29.5" />
        </clipPath>
      </defs>
      <polygon points="16,2.5 23.5,29.5 8.5,29.5" fill="var(--accent)" />
      <g clip-path={`url(#${clip})`} stroke="var(--panel-solid)" stroke-width="2">
        <line x1="4" y1="25" x2="28" y2="25" />
        <line x1="4" y1="19" x2="28" y2="19" />
        <line x1="4" y1="14" x2="28" y2="14" />
      </g>
    </svg>
  );
}
