// The page is built in layers: each folder imports only from folders below it,
// so a feature can be changed without reaching into the shell, and nothing
// forms a circle. Test kits live in testing/, which production code never
// imports. A vi.mock of a path that does not exist would mock nothing, so
// every mocked path must name a module.
import { existsSync, lstatSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

// bottom first
const layers = ['editor', 'base', 'sound', 'files', 'guitar', 'themes', 'score', 'scales', 'panel', 'dialogs', 'shell'];
const testKits = 'testing';
const root = resolve(__dirname, '..');

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}
const files = [...layers, testKits].flatMap((folder) => sourceFiles(join(root, folder)));
const isTest = (file: string) => /\.test\.tsx?$/.test(file);
const folderOf = (file: string) => relative(root, file).split('/')[0];

function resolveModule(from: string, spec: string): string | null {
  const base = resolve(dirname(from), spec.split('?')[0]);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

const importPattern = /(?:^|[\s;])(?:import|export)\b[^'";]*?\bfrom\s*'([^']+)'|\bimport\s*'([^']+)'|\bimport\(\s*'([^']+)'\s*\)/g;
const mockPattern = /\bvi\.(?:mock|doMock)\(\s*'([^']+)'/g;

function relativeImports(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  return [...text.matchAll(importPattern)].map((m) => m[1] ?? m[2] ?? m[3]).filter((spec) => spec.startsWith('.'));
}

describe('page layers', () => {
  it('finds every folder it orders, and no page folder outside the order', () => {
    // the browser runs' profiles under e2e hold dangling links: folders outside the page are not walked
    const outside = new Set(['bench', 'e2e', 'node_modules', 'dist', 'public']);
    const known = new Set([...layers, testKits]);
    const folders = readdirSync(root).filter((name) => !outside.has(name) && lstatSync(join(root, name)).isDirectory()
      && sourceFiles(join(root, name)).length > 0);
    expect(folders.filter((f) => !known.has(f))).toEqual([]);
    for (const layer of layers) expect(sourceFiles(join(root, layer)).length).toBeGreaterThan(0);
  });

  it('imports only from its own folder or one below it', () => {
    const upward: string[] = [];
    for (const file of files) {
      const from = folderOf(file);
      for (const spec of relativeImports(file)) {
        const target = resolveModule(file, spec);
        if (!target) continue;
        const to = folderOf(target);
        if (to === from) continue;
        const fine = to === testKits
          ? isTest(file) || from === testKits
          : from === testKits || layers.indexOf(to) < layers.indexOf(from);
        if (!fine) upward.push(`${relative(root, file)} -> ${relative(root, target)}`);
      }
    }
    expect(upward).toEqual([]);
  });

  it('resolves every relative import and every mocked path', () => {
    const missing: string[] = [];
    for (const file of files) {
      const text = readFileSync(file, 'utf8');
      const mocked = [...text.matchAll(mockPattern)].map((m) => m[1]).filter((spec) => spec.startsWith('.'));
      for (const spec of [...relativeImports(file), ...mocked]) {
        if (!resolveModule(file, spec)) missing.push(`${relative(root, file)}: ${spec}`);
      }
    }
    // the licence texts are raw imports of files outside the page folder
    expect(missing.filter((m) => !/LICENSE|THIRD-PARTY/.test(m))).toEqual([]);
  });

  it('has no import circle between production modules', () => {
    const production = files.filter((f) => !isTest(f));
    const graph = new Map(production.map((f) => [f, relativeImports(f)
      .map((spec) => resolveModule(f, spec)).filter((t): t is string => t !== null && !isTest(t))]));
    const state = new Map<string, 'open' | 'done'>();
    const circles: string[] = [];
    const visit = (f: string, path: string[]) => {
      if (state.get(f) === 'done') return;
      if (state.get(f) === 'open') {
        circles.push([...path.slice(path.indexOf(f)), f].map((p) => relative(root, p)).join(' -> '));
        return;
      }
      state.set(f, 'open');
      for (const next of graph.get(f) ?? []) visit(next, [...path, f]);
      state.set(f, 'done');
    };
    for (const f of production) visit(f, []);
    expect(circles).toEqual([]);
  });
});
