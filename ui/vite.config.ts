/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';
import { alphaTab } from '@coderline/alphatab-vite';

export default defineConfig({
  base: '/',
  plugins: [preact(), alphaTab()],
  worker: {
    // the engine's worker and worklet use import.meta, which iife cannot carry
    format: 'es',
    rolldownOptions: { output: { minify: true } },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // every font face stays a file of its own in the asset table
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1300,
  },
  server: { port: 1420, strictPort: true },
  preview: { port: 1420, strictPort: true },
  test: {
    environment: 'node',
    // the engine's readers and writers are slow on a busy or small machine; these are guards, not goals
    testTimeout: 30_000,
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**', 'e2e/**'],
  },
});
