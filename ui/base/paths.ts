// Paths as the host and the user write them: either slash separates.

/** The file's name: what follows the last separator. */
export function baseName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1];
}
