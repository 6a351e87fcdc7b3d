import { defineConfig, type Plugin } from 'vite';

// The entry loads the rest of the page (startApp) with a dynamic import, so
// that its first calls leave before that code is evaluated; the page names
// that module in its head too, so that the browser fetches and compiles it
// beside the entry instead of after it.
function preloadStartApp(): Plugin {
  return {
    name: 'velto-preload-start-app',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        const chunk = Object.values(ctx.bundle ?? {}).find(
          (c) => c.type === 'chunk' && c.isDynamicEntry && (c.facadeModuleId ?? '').endsWith('/src/startApp.tsx'),
        );
        if (!chunk) return [];
        return [{ tag: 'link', attrs: { rel: 'modulepreload', crossorigin: true, href: `/${chunk.fileName}` }, injectTo: 'head' }];
      },
    },
  };
}

// The shell embeds dist/ and serves it from its own origin; the development
// server runs on the port the development content policy admits.
export default defineConfig({
  base: '/',
  plugins: [preloadStartApp()],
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
