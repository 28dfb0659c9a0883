import { focusRing } from '@/components/ui/focusRing'
import { cn } from '@/lib/cn'

export interface InspectorTableProps {
  /** Names the scrolling box for assistive technology: the panel's title. */
  label: string
  headers: string[]
  rows: string[][]
  empty: string
  compact?: boolean
}

/**
 * A table of preformatted text cells that fits its panel: the titles and the first
 * cell of a row (the time, into date and clock) wrap at their spaces before the box
 * scrolls sideways, which it does only below the table's least width or for a value
 * too long to fit. The box is a named, focusable region, so the keyboard can scroll it.
 */
export function InspectorTable({
  label,
  headers,
  rows,
  empty,
  compact = false,
}: InspectorTableProps) {
  return (
    <div role="region" aria-label={label} tabIndex={0} className={cn('overflow-x-auto', focusRing)}>
      <table
        className={cn('w-full font-mono text-micro', compact ? 'min-w-[20rem]' : 'min-w-[28rem]')}
      >
        <thead>
          <tr>
            {headers.map((h) => (
              <th key={h} className="pb-2 pr-3 text-left align-bottom font-medium text-ink-mid">
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 ? (
            <tr>
              <td colSpan={headers.length} className="py-8 text-center font-sans text-caption">
                {empty}
              </td>
            </tr>
          ) : (
            rows.map((row, i) => (
              <tr key={i} className="border-t border-border text-ink-hi">
                {row.map((cell, j) => (
                  <td
                    key={j}
                    className={cn(
                      'py-[6px] pr-3 align-top',
                      j === 0 ? 'text-balance text-ink-mid' : 'whitespace-nowrap',
                    )}
                  >
                    {cell}
                  </td>
                ))}
              </tr>
            ))
          )}
        </tbody>
      </table>
    </div>
  )
}
