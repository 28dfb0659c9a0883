// The links the UI opens come from the file the native allow-list is built from.
import { expect, it } from 'vitest'
import links from '../../config/links.json'
import { buildConfig } from './config'

it('takes the site origin and contact e-mail from the shared file', () => {
  expect(buildConfig.siteOrigin).toBe(links.siteOrigin)
  expect(buildConfig.contactEmail).toBe(links.contactEmail)
})
