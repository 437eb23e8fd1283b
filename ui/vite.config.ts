import { type Plugin, defineConfig } from 'vite';
import preact from '@preact/preset-vite';
import { alphaTab } from '@coderline/alphatab-vite';

// The Latin faces the frame and the start screen draw with: fetched as the
// page is parsed, so the first drawing already has them and never re-wraps.
const firstFaces = /^assets\/(ibm-plex-sans-latin-(400|500|600)|ibm-plex-mono-latin-500|syne-latin-800)-normal-[\w-]+\.woff2$/;

function preloadFirstFaces(): Plugin {
  return {
    name: 'preload-first-faces',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        if (!ctx.bundle) return [];
        return Object.keys(ctx.bundle)
          .filter((name) => firstFaces.test(name))
          .sort()
          .map((name) => ({
            tag: 'link',
            attrs: { rel: 'preload', href: `/${name}`, as: 'font', type: 'font/woff2', crossorigin: '' },
            injectTo: 'head' as const,
          }));
      },
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [preact(), alphaTab(), preloadFirstFaces()],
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
    // the theme cards' previews load a page of their own, without the editor
    rolldownOptions: { input: { index: 'index.html', preview: 'preview.html' } },
  },
  server: { port: 1420, strictPort: true },
  preview: { port: 1420, strictPort: true },
});
