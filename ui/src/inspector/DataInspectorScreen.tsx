// The Data Inspector: what the application captures and stores, live — four
// summary tiles, the in-memory event buffer, the newest minute features and load
// scores, the capture status, and the export of all local data.
import { Download, FolderOpen } from 'lucide-react'
import { useEffect, useState } from 'react'
import { trackEvent } from '@/analytics/client'
import { backendBridge } from '@/bridge/backendBridge'
import type { DashboardState, ExportResult } from '@/bridge/types'
import { Button } from '@/components/ui/button'
import { Card } from '@/components/ui/card'
import { Eyebrow, PageStack, SectionStack } from '@/components/ui/stacks'
import { buildTiles, errorText } from './inspectorModel'
import { CaptureInfoPanel, LiveEventsPanel, LiveLoadPanel, MinuteFeaturesPanel } from './panels'
import { useInspectorSnapshot } from './useInspectorSnapshot'

function useDashboardTiles() {
  const [tileState, setTileState] = useState<DashboardState | null>(null)
  const [tileError, setTileError] = useState<string | null>(null)
  useEffect(() => {
    let live = true
    backendBridge.getDashboardState().then(
      (s) => live && setTileState(s),
      (e: unknown) => live && setTileError(errorText(e)),
    )
    return () => {
      live = false
    }
  }, [])
  return { tileState, tileError }
}

function useExport() {
  const [exportResult, setExportResult] = useState<ExportResult | null>(null)
  const [exportError, setExportError] = useState<string | null>(null)
  const [exporting, setExporting] = useState(false)
  const [revealing, setRevealing] = useState(false)

  const runExport = async () => {
    setExporting(true)
    setExportError(null)
    trackEvent('local_export_started')
    try {
      setExportResult(await backendBridge.exportData())
      trackEvent('local_export_completed')
    } catch (e) {
      setExportError(errorText(e))
      trackEvent('local_export_failed', { error_kind: 'unknown' })
    } finally {
      setExporting(false)
    }
  }

  const reveal = async () => {
    if (!exportResult) return
    setRevealing(true)
    setExportError(null)
    try {
      await backendBridge.revealExportPath(exportResult.path)
    } catch (e) {
      setExportError(errorText(e))
    } finally {
      setRevealing(false)
    }
  }

  return { exportResult, exportError, exporting, revealing, runExport, reveal }
}

export function DataInspectorScreen() {
  const { snap, error, loading, refresh } = useInspectorSnapshot()
  const { tileState, tileError } = useDashboardTiles()
  const ex = useExport()
  const shownError = error ?? tileError

  return (
    <PageStack data-screen="raw-log">
      {shownError && (
        <div
          role="alert"
          className="rounded-lg border border-error/40 bg-error-soft px-3 py-2 text-caption text-error"
        >
          {shownError}
        </div>
      )}

      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 xl:grid-cols-4">
        {buildTiles(tileState).map((t) => (
          <Card key={t.label} className="min-h-[6.25rem] py-3" data-testid="inspector-tile">
            <div className="text-caption">{t.label}</div>
            <div className="mt-2 font-mono text-panel-title">{t.value}</div>
            <div className="mt-1 text-micro text-ink-low">{t.caption}</div>
          </Card>
        ))}
      </div>

      <div className="grid gap-6 xl:grid-cols-[minmax(0,1.45fr)_minmax(20rem,0.8fr)]">
        <LiveEventsPanel snap={snap} loading={loading} onRefresh={() => void refresh()} />
        <SectionStack>
          <MinuteFeaturesPanel snap={snap} />
          <LiveLoadPanel snap={snap} />
          <CaptureInfoPanel snap={snap} />
        </SectionStack>
      </div>

      <Card className="flex flex-col gap-4 sm:flex-row sm:items-start sm:justify-between">
        <div className="max-w-[42rem]">
          <h2>
            <Eyebrow>About this data</Eyebrow>
          </h2>
          <p className="mt-2 text-caption">
            Brimcast stores per-minute timing summaries on this device. The live buffer is temporary
            and shows event metadata such as key identifiers, never the content of what you typed.
          </p>
          {ex.exportResult && (
            <p className="mt-2 font-mono text-micro text-ink-low">
              Exported {ex.exportResult.filename}
            </p>
          )}
          {ex.exportError && <p className="mt-2 text-caption text-error">{ex.exportError}</p>}
        </div>
        {/* "Show in folder" comes in beside "Export local data", which stays at the
            end where it was: a second click there exports again. */}
        <div className="flex shrink-0 flex-wrap justify-end gap-2">
          {ex.exportResult && (
            <Button variant="ghost" onClick={() => void ex.reveal()} disabled={ex.revealing}>
              <FolderOpen size={14} aria-hidden />
              Show in folder
            </Button>
          )}
          <Button onClick={() => void ex.runExport()} disabled={ex.exporting}>
            <Download size={14} aria-hidden />
            {ex.exporting ? 'Exporting…' : 'Export local data'}
          </Button>
        </div>
      </Card>
    </PageStack>
  )
}
