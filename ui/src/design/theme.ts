// Generates the Tailwind theme from `designTokens`: colours in kebab case, the type
// scale, spacing, radii, shadows and motion. Used by tailwind.config.ts only.
import { designTokens } from './tokens'

const c = designTokens.color

export const themeColors = {
  background: c.background,
  surface: c.surface,
  'surface-elevated': c.surfaceElevated,
  'surface-input': c.surfaceInput,
  border: c.border,
  'border-strong': c.borderStrong,
  'border-bright': c.borderBright,
  'ink-hi': c.inkHi,
  'ink-mid': c.inkMid,
  'ink-low': c.inkLow,
  accent: c.accent,
  'accent-deep': c.accentDeep,
  'accent-soft': c.accentSoft,
  'on-accent': c.onAccent,
  'focus-ring': c.focusRing,
  success: c.success,
  'success-soft': c.successSoft,
  warning: c.warning,
  'warning-soft': c.warningSoft,
  error: c.error,
  'error-soft': c.errorSoft,
  'accent-foreground': c.inkHi,
} as const

type FontSizeEntry = [string, { lineHeight: string; letterSpacing?: string; fontWeight: string }]

export const themeFontSize: Record<string, FontSizeEntry> = Object.fromEntries(
  Object.entries(designTokens.fontSize).map(([name, t]) => {
    const props: FontSizeEntry[1] = { lineHeight: t.lineHeight, fontWeight: t.weight }
    if (t.letterSpacing !== undefined) props.letterSpacing = t.letterSpacing
    return [name, [t.size, props]]
  }),
)

// Names the class merger must treat as font sizes (the type scale and the three
// composite text styles).
export const typeScaleNames = Object.keys(designTokens.fontSize)
export const textStyleNames = ['caption', 'panel-title', 'meta'] as const

export const themeShadows = { ...designTokens.shadow }
export const themeRadii = { ...designTokens.borderRadius }
export const themeSpacing = { ...designTokens.spacing }
