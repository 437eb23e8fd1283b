import { defineConfig, mergeConfig } from 'vitest/config';
import { BaseSequencer, type TestSpecification } from 'vitest/node';
import viteConfig from './vite.config';

// The suites that read the whole corpus through the engine (the corpus shares)
// and pack whole songs take three quarters of the run's test time. Started
// last (a fresh clone has no timings, so files go largest first, and these are
// small) they kept the run going long after the rest had ended; started first,
// they end beside it.
const heavyFirst = [
  'files/corpus1.test.ts',
  'files/corpus2.test.ts',
  'files/corpus3.test.ts',
  'files/corpus4.test.ts',
  'editor/packed.test.ts',
  'editor/editorDoc.test.ts',
  'editor/gpExport.test.ts',
];

class HeavyFirst extends BaseSequencer {
  override async sort(files: TestSpecification[]): Promise<TestSpecification[]> {
    const sorted = await super.sort(files);
    const rank = (f: TestSpecification) => {
      const i = heavyFirst.findIndex((name) => f.moduleId.endsWith(`/${name}`));
      return i < 0 ? heavyFirst.length : i;
    };
    return sorted.map((f, i) => ({ f, i })).sort((a, b) => rank(a.f) - rank(b.f) || a.i - b.i).map(({ f }) => f);
  }
}

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'node',
      // workers as threads of one process: a fifth less processor time than a process each, all else alike
      pool: 'threads',
      // the engine's readers and writers are slow on a busy or small machine; these are guards, not goals
      testTimeout: 30_000,
      include: ['**/*.test.ts', '**/*.test.tsx'],
      exclude: ['node_modules/**', 'dist/**', 'e2e/**'],
      sequence: { sequencer: HeavyFirst },
    },
  }),
);
