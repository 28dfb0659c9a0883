// The load score the UI shows: derived from the 7-point fuel level, banded and
// formatted the same way the native read models do.

import type { LoadBand } from '@/bridge/types'

export type { LoadBand }

export function isFiniteNumber(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v)
}

/** Rounds to `decimals` places with halves upwards (the UI's own rounding rule). */
export function roundHalfUp(x: number, decimals = 1): number {
  const f = 10 ** decimals
  return Math.round(x * f) / f
}

export function clamp(x: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, x))
}

export function loadScoreFromFuelLevel(level: unknown): number {
  if (!isFiniteNumber(level)) return 0
  return clamp((7 - level) / 2, 0, 3)
}

export function loadBandOf(score: number): LoadBand {
  if (score < 1) return 'Low'
  if (score < 2) return 'Medium'
  return 'High'
}

/** One decimal without a trailing ".0"; "--" for anything that is not a number. */
export function formatLoadScore(score: unknown): string {
  if (!isFiniteNumber(score)) return '--'
  const text = roundHalfUp(score, 1).toFixed(1)
  return text.endsWith('.0') ? text.slice(0, -2) : text
}
