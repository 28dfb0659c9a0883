import path from 'node:path'
import react from '@vitejs/plugin-react'
import { defineConfig } from 'vitest/config'

// The UI's render benchmarks live in bench/ui at the repository root beside the
// native ones; `scripts/bench` runs them after the Google Benchmark programs.
const repoRoot = path.resolve(import.meta.dirname, '..')

export default defineConfig({
  plugins: [react()],
  resolve: {
    alias: [
      { find: '@', replacement: path.resolve(import.meta.dirname, 'src') },
      // The bench files sit outside the package: their own imports of React and the runner resolve here.
      {
        find: /^(react|react-dom|vitest)(\/.*)?$/,
        replacement: `${path.resolve(import.meta.dirname, 'node_modules')}/$1$2`,
      },
    ],
  },
  server: { fs: { allow: [repoRoot] } },
  define: { __BRIMCAST_BUILD__: JSON.stringify({ posthogKey: '' }) },
  test: {
    environment: 'jsdom',
    globals: true,
    dir: path.join(repoRoot, 'bench', 'ui'),
    benchmark: { include: ['**/*.bench.tsx'] },
    watch: false,
  },
})
