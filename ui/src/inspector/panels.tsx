import { RefreshCw } from 'lucide-react'
import type { DataInspectorSnapshot } from '@/bridge/types'
import { Button } from '@/components/ui/button'
import { Card } from '@/components/ui/card'
import { Eyebrow, ItemStack, SectionStack } from '@/components/ui/stacks'
import { cn } from '@/lib/cn'
import { InspectorTable } from './InspectorTable'
import {
  captureInfoLines,
  liveCountText,
  MAX_LIVE_EVENTS_SHOWN,
  MAX_MINUTE_ROWS_SHOWN,
} from './inspectorModel'

/** Each panel's title, which also names its table's scrolling box. */
export const panelTitles = {
  live: 'Live events',
  minutes: 'Minute Features (5m)',
  scores: 'Cognitive Load (Live)',
} as const

interface SnapProps {
  snap: DataInspectorSnapshot | null
}

function Counter({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-lg border border-border bg-surface px-3 py-2">
      <div className="text-micro text-ink-mid">{label}</div>
      <div className="font-mono text-panel-title">{value}</div>
    </div>
  )
}

export function LiveEventsPanel({
  snap,
  loading,
  onRefresh,
}: SnapProps & { loading: boolean; onRefresh: () => void }) {
  const counts = snap?.bufferCounts
  const count = (v: number | undefined) => (v === undefined ? '—' : String(v))
  return (
    <Card className="min-w-0">
      <SectionStack>
        <div className="flex flex-col gap-3 sm:flex-row sm:items-end sm:justify-between">
          <div>
            <h2>
              <Eyebrow>{panelTitles.live}</Eyebrow>
            </h2>
            <p className="mt-1 text-caption">
              Temporary capture metadata from the in-memory buffer.
            </p>
          </div>
          <div className="flex items-center gap-2">
            <p className="font-mono text-micro text-ink-low" data-testid="live-count">
              {liveCountText(snap, loading)}
            </p>
            <Button variant="ghost" size="sm" onClick={onRefresh} disabled={loading}>
              <RefreshCw size={14} aria-hidden />
              Refresh
            </Button>
          </div>
        </div>
        <div className="grid grid-cols-2 gap-2 md:grid-cols-4">
          <Counter label="In buffer" value={count(counts?.total)} />
          <Counter label="Key down" value={count(counts?.keyDown)} />
          <Counter label="Key up" value={count(counts?.keyUp)} />
          <Counter label="Mouse" value={count(counts?.mouseMove)} />
        </div>
        <InspectorTable
          label={panelTitles.live}
          headers={['Time', 'Age', 'Kind', 'Detail']}
          rows={(snap?.liveEvents ?? [])
            .slice(0, MAX_LIVE_EVENTS_SHOWN)
            .map((e) => [e.localTime, e.secondsAgo, e.kind, e.detail])}
          empty="No events in the live buffer yet."
          reserveRows={MAX_LIVE_EVENTS_SHOWN}
        />
      </SectionStack>
    </Card>
  )
}

export function MinuteFeaturesPanel({ snap }: SnapProps) {
  return (
    <Card>
      <ItemStack>
        <Eyebrow as="h2">{panelTitles.minutes}</Eyebrow>
        <InspectorTable
          compact
          label={panelTitles.minutes}
          headers={['Time', 'Active', 'Corrections', 'Median IKI', 'Rhythm']}
          rows={(snap?.featureMinutes ?? [])
            .slice(0, MAX_MINUTE_ROWS_SHOWN)
            .map((m) => [m.minuteLocal, m.active, m.correctionRate, m.medianIki, m.typingRhythm])}
          empty="No saved minute summaries yet."
        />
      </ItemStack>
    </Card>
  )
}

export function LiveLoadPanel({ snap }: SnapProps) {
  return (
    <Card>
      <ItemStack>
        <Eyebrow as="h2">{panelTitles.scores}</Eyebrow>
        <InspectorTable
          compact
          label={panelTitles.scores}
          headers={['Time', 'Load', 'Raw', 'Smoothed', 'Confidence']}
          rows={(snap?.fuelScores ?? [])
            .slice(0, MAX_MINUTE_ROWS_SHOWN)
            .map((f) => [f.minuteLocal, f.fuelScore, f.fuelRaw, f.fuelSmoothed, f.confidence])}
          empty="No cognitive load scores yet."
        />
      </ItemStack>
    </Card>
  )
}

export function CaptureInfoPanel({ snap }: SnapProps) {
  const lines = captureInfoLines(snap)
  return (
    <Card>
      <ItemStack>
        <Eyebrow as="h2">Capture Info</Eyebrow>
        {/* Each line names its value, for assistive technology too. */}
        <dl className="flex flex-col gap-2">
          {lines.map(([label, value], i) => (
            <div
              key={label}
              className={cn(
                'flex items-center justify-between gap-3',
                i < lines.length - 1 && 'border-b border-border pb-2',
              )}
            >
              <dt className="text-caption">{label}</dt>
              <dd className="text-right font-mono text-micro text-ink-hi">{value}</dd>
            </div>
          ))}
        </dl>
      </ItemStack>
    </Card>
  )
}
