import path from 'node:path'
import { defineConfig } from 'vitest/config'

// End-to-end tests live in tests/e2e at the repository root and drive the real
// binary (loopback back end) in Debian's Chromium through playwright-core.
const repoRoot = path.resolve(import.meta.dirname, '..')

export default defineConfig({
  root: repoRoot,
  resolve: {
    alias: {
      'playwright-core': path.resolve(import.meta.dirname, 'node_modules/playwright-core'),
    },
  },
  test: {
    include: ['tests/e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    watch: false,
  },
})
