import { cn } from '@/lib/cn'

export interface InspectorTableProps {
  headers: string[]
  rows: string[][]
  empty: string
  compact?: boolean
}

/** A scrollable table of preformatted text cells. */
export function InspectorTable({ headers, rows, empty, compact = false }: InspectorTableProps) {
  return (
    <div className="overflow-x-auto">
      <table
        className={cn('w-full font-mono text-micro', compact ? 'min-w-[28rem]' : 'min-w-[34rem]')}
      >
        <thead>
          <tr>
            {headers.map((h) => (
              <th key={h} className="pb-2 pr-3 text-left font-medium text-ink-mid">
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
                      j === 0 && 'whitespace-nowrap text-ink-mid',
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
