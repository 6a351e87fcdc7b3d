import { defineConfig } from 'vite';

// The shell embeds dist/ and serves it from its own origin; the development
// server runs on the port the development content policy admits.
export default defineConfig({
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // No polyfill script: the page's policy admits only its own module files.
    modulePreload: { polyfill: false },
  },
  server: {
    port: 1421,
    strictPort: true,
  },
});
