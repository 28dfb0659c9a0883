import { focusRing } from '@/components/ui/focusRing'
import { cn } from '@/lib/cn'

export interface InspectorTableProps {
  /** Names the scrolling box for assistive technology: the panel's title. */
  label: string
  headers: string[]
  rows: string[][]
  empty: string
  compact?: boolean
  /** Rows the box is tall enough for from the start, so its growth moves nothing. */
  reserveRows?: number
}

const cellClass = (j: number) =>
  cn('whitespace-nowrap py-[6px] pr-3 align-top', j === 0 && 'text-ink-mid')

function Head({ headers }: { headers: string[] }) {
  return (
    <thead>
      <tr>
        {headers.map((h) => (
          <th key={h} className="pb-2 pr-3 text-left align-bottom font-medium text-ink-mid">
            {h}
          </th>
        ))}
      </tr>
    </thead>
  )
}

/**
 * The table's height with `rows` blank rows: a table like it (the same elements, so
 * the same default spacing) of empty cells, laid out but drawn nowhere and read by
 * nothing.
 */
function Reserve({ headers, rows, table }: { headers: string[]; rows: number; table: string }) {
  return (
    <table aria-hidden="true" className={cn(table, 'invisible [grid-area:1/1]')}>
      <Head headers={headers} />
      <tbody>
        {Array.from({ length: rows }, (_, i) => (
          <tr key={i} className="border-t border-border">
            {headers.map((h, j) => (
              <td key={h} className={cellClass(j)}>
                {'\u00a0'}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  )
}

/**
 * A table of preformatted text cells at least 34rem wide (28rem when compact) in a
 * box that scrolls sideways below that width or for a value too long to fit; the
 * first cell of a row (the time) stays on one line. The box is a named, focusable
 * region, so the keyboard can scroll it. With `reserveRows`, an invisible table of
 * that many blank rows shares the box's one grid cell, so the box has its full
 * height from the start, whatever the fonts make of a row.
 */
export function InspectorTable({
  label,
  headers,
  rows,
  empty,
  compact = false,
  reserveRows,
}: InspectorTableProps) {
  const table = cn('w-full font-mono text-micro', compact ? 'min-w-[28rem]' : 'min-w-[34rem]')
  return (
    <div role="region" aria-label={label} tabIndex={0} className={cn('overflow-x-auto', focusRing)}>
      <div className="grid">
        <table className={cn(table, 'self-start [grid-area:1/1]')}>
          <Head headers={headers} />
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
                    <td key={j} className={cellClass(j)}>
                      {cell}
                    </td>
                  ))}
                </tr>
              ))
            )}
          </tbody>
        </table>
        {reserveRows !== undefined && (
          <Reserve headers={headers} rows={reserveRows} table={table} />
        )}
      </div>
    </div>
  )
}
