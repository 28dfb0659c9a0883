import { installFakeTransport } from '@/test/fakeTransport'
import { useStore } from '@/store'
import { devProfilePatch, devProfiles, SAMPLE_EMAIL } from './devProfiles'

describe('developer profiles', () => {
  const now = new Date(2026, 5, 13, 9, 30)

  it('has the eleven profiles', () => {
    expect(Object.keys(devProfiles)).toHaveLength(11)
  })

  it.each([
    [
      'onboarding-permissions',
      {
        onboardingStage: 3,
        activeWindow: 'onboarding',
        journeyDay: 0,
        gaugeState: 'locked',
        fuelValue: 4,
        accessibilityPermission: 'never',
        syncState: 'never',
        founderCardState: 'hidden',
        founderEmailDraft: '',
      },
    ],
    ['onboarding-running', { onboardingStage: 4, accessibilityPermission: 'granted' }],
    [
      'day5-early',
      {
        onboardingStage: 'complete',
        activeWindow: 'dashboard',
        journeyDay: 5,
        gaugeState: 'locked',
        fuelValue: 4,
        syncState: 'ok',
        founderCardState: 'hidden',
        chartEmpty: false,
      },
    ],
    [
      'day14-gauge-live',
      { gaugeState: 'active', fuelValue: 3, founderCardState: 'visible', founderEmailDraft: '' },
    ],
    ['day30-founder', { founderCardState: 'submitted', founderEmailDraft: SAMPLE_EMAIL }],
    [
      'edge-accessibility-denied',
      {
        journeyDay: 5,
        accessibilityPermission: 'denied',
        bannerAccessibility: true,
        trayState: 'permission',
      },
    ],
    [
      'edge-sync-failing',
      { journeyDay: 14, syncState: 'failing', trayState: 'sync', founderCardState: 'visible' },
    ],
    [
      'edge-tracking-paused',
      {
        trackingPaused: true,
        trayState: 'paused',
        bannerAccessibility: false,
        showUpdateBanner: false,
        settingsTab: 'account',
        notificationPreviews: false,
      },
    ],
  ])('%s', (id, values) => {
    expect(devProfilePatch(id, now)).toMatchObject(values)
  })

  it('builds the sample user and vitals from the journey day', () => {
    const day0 = devProfilePatch('day0-fresh', now)!
    expect(day0.user).toEqual({
      deviceId: 'd-7B3K-29X1-PR5T',
      isFounder: false,
      installedAt: new Date(2026, 5, 13, 12),
    })
    expect(day0).toMatchObject({
      chartEmpty: true,
      vitals: { collecting: true, typingRhythm: { value: 0, unit: 'CV', delta: null } },
    })
    const day30 = devProfilePatch('day30-founder', now)!
    expect(day30.user).toEqual({
      deviceId: 'd-7B3K-29X1-PR5T',
      email: SAMPLE_EMAIL,
      isFounder: true,
      installedAt: new Date(2026, 4, 14, 12),
    })
    expect(day30.vitals).toEqual({
      collecting: false,
      typingRhythm: { value: 0.62, unit: 'CV', delta: '+14% vs typical', deltaKind: 'bad' },
      clickPrecision: { value: 87, unit: 'changes', delta: '-5% vs typical', deltaKind: 'bad' },
      typingSpeed: { value: 242, unit: 'cpm', delta: '-3% vs typical', deltaKind: 'neutral' },
      correctionRate: { value: 4.8, unit: '%', delta: '-18% vs typical', deltaKind: 'good' },
    })
    expect(devProfilePatch('day5-early', now)!.vitals).toMatchObject({
      typingRhythm: { value: 0.58, delta: null },
      clickPrecision: { value: 90 },
    })
  })

  it('reaches the store through "app://dev-fixture" and ignores an unknown id', async () => {
    const fake = installFakeTransport()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { backendBridge } = await import('@/bridge/backendBridge')
    await backendBridge.onDevFixture((id) => useStore.getState().applyDevProfile(id))
    const before = useStore.getState().journeyDay
    fake.emit('app://dev-fixture', { id: 'no-such-profile' })
    expect(warn).toHaveBeenCalledWith('unknown dev fixture id', 'no-such-profile')
    expect(useStore.getState().journeyDay).toBe(before)
    fake.emit('app://dev-fixture', { id: 'edge-sync-failing' })
    expect(useStore.getState()).toMatchObject({
      journeyDay: 14,
      syncState: 'failing',
      activeWindow: 'dashboard',
    })
    warn.mockRestore()
  })
})
