// The accessibility check every suite runs on each screen it reaches: the axe-core
// engine, loaded from the UI's pinned dev dependency, over the page as it stands.
// Critical and serious findings fail the test, and so does a page without its main
// landmark or its one level-one heading. Each result is kept as a test artifact.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import path from 'node:path'
import type { AxeResults, NodeResult, Result, RunOptions } from 'axe-core'
import type { Page } from 'playwright-core'
import { expect } from 'vitest'
import { artifactsDir, repoRoot } from './browser'

const fromUi = createRequire(path.join(repoRoot, 'ui', 'package.json'))
let axeSource: string | undefined

/** Rules that fail whatever impact the engine gives them: the page's landmarks and headings. */
const structureRules = ['landmark-one-main', 'page-has-heading-one', 'heading-order']

const failing = (v: Result) =>
  v.impact === 'critical' || v.impact === 'serious' || structureRules.includes(v.id)

function describeNode(n: NodeResult): string {
  const why = [...n.any, ...n.all, ...n.none].map((c) => c.message).join('; ')
  return `    ${n.target.join(' ')}: ${why}`
}

export function describeViolations(violations: Result[]): string {
  return violations
    .map((v) => `  ${v.id} (${v.impact}): ${v.help}\n${v.nodes.map(describeNode).join('\n')}`)
    .join('\n')
}

/**
 * Runs axe on `page` and fails the test (softly, so one test reports every screen it
 * visits) when a finding is critical or serious or a structure rule is broken.
 * `screen` names the artifact and the failure message.
 */
/** Loads the engine into the page once (through the driver, so the page's script policy does not apply). */
export async function injectAxe(page: Page): Promise<void> {
  axeSource ??= readFileSync(fromUi.resolve('axe-core/axe.min.js'), 'utf8')
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource)
}

export async function checkAccessibility(page: Page, screen: string): Promise<Result[]> {
  await injectAxe(page)
  const options: RunOptions = { resultTypes: ['violations'] }
  const results = (await page.evaluate(
    (opts) =>
      (window as unknown as { axe: { run(c: Document, o: unknown): unknown } }).axe.run(
        document,
        opts,
      ),
    options,
  )) as AxeResults

  mkdirSync(artifactsDir, { recursive: true })
  writeFileSync(
    path.join(artifactsDir, `axe-${screen}.json`),
    JSON.stringify({ url: results.url, violations: results.violations }, null, 2),
  )
  const bad = results.violations.filter(failing)
  expect
    .soft(bad.length, `accessibility findings on ${screen}:\n${describeViolations(bad)}`)
    .toBe(0)
  return results.violations
}
