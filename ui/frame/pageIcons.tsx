// The few line drawings the start screen and the theme preview show. They are
// drawn here so that neither page waits on the toolbar's own icon set.
const paths: Record<string, string> = {
  open: 'M3 7.5V18a1 1 0 0 0 1 1h15.5a1 1 0 0 0 1-.8L22 10H7.5a1 1 0 0 0-1 .8L4.5 19M3 7.5V5.5a1 1 0 0 1 1-1h4.5l2 2H18a1 1 0 0 1 1 1V10',
  play: 'M8 5.5v13l10.5-6.5z',
  loop: 'M17 3.5l3 3-3 3M20 6.5H8a4 4 0 0 0-4 4V12M7 20.5l-3-3 3-3M4 17.5h12a4 4 0 0 0 4-4V12',
  guitar: 'M3 5h18M3 8h18M3 11h18M3 14h18M3 17h18M3 20h18M12 3v19',
  bass: 'M3 6h18M3 10h18M3 14h18M3 18h18M10 3v18',
  band: 'M2 6h10M2 10h10M2 14h10M15 14.5a3.5 1.5 0 1 0 7 0a3.5 1.5 0 1 0-7 0v4a3.5 1.5 0 0 0 7 0v-4M16 6.5l3 6.5M21.5 6.5L19 13',
};

export type PageIconName = keyof typeof paths;

export function PageIcon({ name, size = 16 }: { name: string; size?: number }) {
  return (
    <svg
      class="icon"
      width={size}
      height={size}
      style={{ width: `${size}px`, height: `${size}px` }}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.7"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      <path d={paths[name] ?? ''} fill={name === 'play' ? 'currentColor' : 'none'} />
    </svg>
  );
}
