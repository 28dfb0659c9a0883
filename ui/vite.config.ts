/// <reference types="vitest/config" />
import path from 'node:path'
import react from '@vitejs/plugin-react'
import { defineConfig } from 'vite'
import links from '../config/links.json'

// Deployment values built into the UI. The site origin and contact e-mail come from
// config/links.json, the one file the native build reads for its link allow-list
// too, so the links the UI opens always match the allow-list byte for byte. No
// analytics key is built in unless one is given: without it the analytics client
// stays inert.
function buildConfig() {
  const env = process.env
  return {
    posthogKey: env.BRIMCAST_POSTHOG_KEY ?? '',
    posthogApiHost: env.BRIMCAST_ANALYTICS_INGEST_ORIGIN ?? 'https://us.i.posthog.com',
    posthogUiHost: env.BRIMCAST_ANALYTICS_UI_HOST ?? 'https://us.posthog.com',
    siteOrigin: links.siteOrigin,
    contactEmail: links.contactEmail,
  }
}

export default defineConfig(({ mode }) => ({
  plugins: [react()],
  resolve: {
    alias: { '@': path.resolve(import.meta.dirname, 'src') },
  },
  define: {
    __BRIMCAST_BUILD__: JSON.stringify(
      mode === 'test'
        ? { ...buildConfig(), posthogKey: '' } // tests never carry a key
        : buildConfig(),
    ),
  },
  server: { port: 5173, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Fonts must ship as files (never inlined) so every weight is available offline
    // and is served from the app's own origin.
    assetsInlineLimit: 0,
    sourcemap: false,
    chunkSizeWarningLimit: 1024,
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    watch: false,
    // Busy CI machines render slowly; no test depends on this limit.
    testTimeout: 20000,
  },
}))
