import posthog from 'posthog-js'
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { setAnalyticsSdk, type AnalyticsSdk } from '@/analytics/client'
import { PageFocusScope } from '@/components/ui/page-focus'
import { buildConfig } from '@/config'
import { transport } from '@/shell'
import { App } from './App'
import { ErrorBoundary } from './ErrorBoundary'
import './fonts'
import './index.css'

// Choose the transport first: it takes the start URL's token out of the address bar.
transport()
setAnalyticsSdk(posthog as unknown as AnalyticsSdk, {
  apiHost: buildConfig.posthogApiHost,
  uiHost: buildConfig.posthogUiHost,
})

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ErrorBoundary>
      <PageFocusScope>
        <App />
      </PageFocusScope>
    </ErrorBoundary>
  </StrictMode>,
)
