import { useState } from 'react'
import { Button } from '@/components/ui/button'
import { Card } from '@/components/ui/card'

// What the main window shows when the page's first reads of the native state
// failed: the failure as the native side gave it, and a way to read again.
export function BootFailure({ error, onRetry }: { error: string; onRetry: () => Promise<void> }) {
  const [retrying, setRetrying] = useState(false)
  const retry = async () => {
    setRetrying(true)
    try {
      await onRetry()
    } finally {
      setRetrying(false)
    }
  }
  return (
    <div data-screen="boot-failure" className="flex h-full items-center justify-center">
      <Card role="alert" className="flex max-w-[32rem] flex-col items-start gap-3 p-6">
        <h1 className="text-panel-title text-ink-hi">Brimcast could not read its data</h1>
        <p className="text-caption text-error">{error}</p>
        <Button onClick={() => void retry()} disabled={retrying}>
          Try again
        </Button>
      </Card>
    </div>
  )
}
