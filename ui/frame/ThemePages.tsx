// The theme preview and gallery pages come with their own step; the entry
// already routes to them.
export function ThemePreview(_props: { id: string }) {
  return null;
}

export function ThemeGallery() {
  return null;
}
