// The maker's logo for the About dialog: black for light themes, white for
// dark ones.
import black from './voldrake-black.webp';
import white from './voldrake-white.webp';

export const makerLogos = { black, white } as const;
