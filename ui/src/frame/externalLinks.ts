// The three external links the screens open. They are built from the same two
// configuration values as the native allow-list, which refuses any other URL.
import { backendBridge } from '@/bridge/backendBridge'
import { buildConfig } from '@/config'

export function buildExternalLinks(siteOrigin: string, contactEmail: string) {
  return Object.freeze({
    methodology: `${siteOrigin}/methodology/`,
    whatWeCollect: `${siteOrigin}/the-deal/`,
    contact: `mailto:${contactEmail}?subject=Brimcast%20feedback%20or%20withdrawal`,
  })
}

export const externalLinks = buildExternalLinks(buildConfig.siteOrigin, buildConfig.contactEmail)

export type ExternalLinkKey = keyof typeof externalLinks

export async function openExternalLink(key: ExternalLinkKey): Promise<void> {
  try {
    await backendBridge.openExternalUrl(externalLinks[key])
  } catch (e) {
    console.error('openExternalLink', e)
  }
}
