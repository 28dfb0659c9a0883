// Deployment values built into the UI at build time (see vite.config.ts).

interface BuildConfig {
  posthogKey: string
  posthogApiHost: string
  posthogUiHost: string
  siteOrigin: string
  contactEmail: string
}

declare const __BRIMCAST_BUILD__: BuildConfig

export const buildConfig: BuildConfig = Object.freeze({ ...__BRIMCAST_BUILD__ })
