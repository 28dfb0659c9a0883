// Developer profiles: named sets of store values a developer can switch to (through
// the "app://dev-fixture" event). The profiles themselves come with the demo
// scenarios; until then no id is known and every request is refused.

export type DevProfilePatch = Record<string, unknown>

export const devProfiles: Readonly<Record<string, DevProfilePatch>> = Object.freeze({})

export function isDevProfileId(id: unknown): id is string {
  return typeof id === 'string' && Object.prototype.hasOwnProperty.call(devProfiles, id)
}

export function devProfilePatch(id: string): DevProfilePatch | undefined {
  return isDevProfileId(id) ? devProfiles[id] : undefined
}
