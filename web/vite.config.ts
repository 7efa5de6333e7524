import { defineConfig } from 'vite';

// The desktop program serves ui.html at "/" and the files under "/assets/", so the page
// is emitted as ui.html and refers to its assets by relative URLs.
export default defineConfig({
  base: './',
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    // Everything stays local: no inlined fonts or remote files, one script, one sheet.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: { input: 'ui.html' },
  },
  server: {
    // `npm run dev` talks to a running bridge (its address printed by ravik-vpn-ui);
    // the bridge's guard admits the dev server's localhost Host and Origin.
    proxy: { '/api': process.env.RAVIK_BRIDGE ?? 'http://127.0.0.1:12345' },
  },
});
