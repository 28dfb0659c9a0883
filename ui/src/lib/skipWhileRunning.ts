// Wraps an asynchronous task so that a call made while the previous run has not
// settled yet is skipped instead of starting a second, overlapping run. Interval
// polls use it: a slow native answer must not pile up refreshes that then apply
// their records out of order.
export function skipWhileRunning(task: () => Promise<unknown>): () => void {
  let running = false
  return () => {
    if (running) return
    running = true
    let run: Promise<unknown>
    try {
      run = task()
    } catch {
      running = false
      return
    }
    void run.catch(() => {}).finally(() => (running = false))
  }
}
