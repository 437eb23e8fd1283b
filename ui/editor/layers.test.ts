// The editor core is built in layers: engine at the bottom, then the score parts
// and percussion map, the cursor and operations, and the document on top. A
// module that imports one above it makes a circle, which this walk finds.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const dir = __dirname;
const modules = readdirSync(dir).filter((f) => f.endsWith('.ts') && !f.endsWith('.test.ts'));

function importsOf(file: string): string[] {
  const text = readFileSync(join(dir, file), 'utf8');
  const found = [...text.matchAll(/^\s*(?:import|export)[^;]*?from\s+'([^']+)'/gms)].map((m) => m[1]);
  return found;
}

describe('editor module layers', () => {
  it('has no import circle', () => {
    const graph = new Map(
      modules.map((f) => [f, importsOf(f).filter((p) => p.startsWith('./')).map((p) => `${p.slice(2)}.ts`)]),
    );
    const state = new Map<string, 'open' | 'done'>();
    const circles: string[] = [];
    const visit = (f: string, path: string[]) => {
      if (state.get(f) === 'done') return;
      if (state.get(f) === 'open') {
        circles.push([...path.slice(path.indexOf(f)), f].join(' -> '));
        return;
      }
      state.set(f, 'open');
      for (const next of graph.get(f) ?? []) visit(next, [...path, f]);
      state.set(f, 'done');
    };
    for (const f of modules) visit(f, []);
    expect(circles).toEqual([]);
  });

  it('keeps the engine layer free of editor imports and the core free of the interface framework', () => {
    expect(importsOf('engine.ts').filter((p) => p.startsWith('.'))).toEqual([]);
    const framework = modules.filter((f) => importsOf(f).some((p) => p === 'preact' || p.startsWith('preact/')));
    expect(framework).toEqual([]);
    const outside = modules.filter((f) => importsOf(f).some((p) => p.startsWith('../')));
    expect(outside).toEqual([]);
  });
});
