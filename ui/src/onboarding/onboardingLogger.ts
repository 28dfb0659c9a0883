// Console trace of onboarding, permission, boot and store steps, one line each:
// "[onboarding] {step}: {message}" plus the data as compact JSON when given.

type Data = Record<string, unknown> | undefined

function format(step: string, message: string, data: Data): string {
  const head = `[onboarding] ${step}: ${message}`
  if (!data || Object.keys(data).length === 0) return head
  try {
    return `${head} ${JSON.stringify(data)}`
  } catch {
    return `${head} [data unserializable]`
  }
}

function failureDetails(failure: unknown): Record<string, unknown> {
  if (failure instanceof Error) {
    return { name: failure.name, message: failure.message, stack: failure.stack }
  }
  return { error: failure }
}

export function logInfo(step: string, message: string, data?: Record<string, unknown>): void {
  console.info(format(step, message, data))
}

export function logError(
  step: string,
  message: string,
  failure: unknown,
  data?: Record<string, unknown>,
): void {
  console.error(format(step, message, { ...(data ?? {}), ...failureDetails(failure) }))
}

export function logUiSnapshot(step: string, data: Record<string, unknown>): void {
  logInfo(step, 'ui snapshot', data)
}

export const onboardingLogger = { logInfo, logError, logUiSnapshot }
