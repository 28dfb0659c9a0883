import {
  normalizeLifecycle,
  normalizePermission,
  normalizePermissionsRefresh,
  normalizeSyncStatus,
  normalizeVitals,
} from './normalize'

describe('normalizeLifecycle', () => {
  it('reads the camelCase record the native side sends', () => {
    expect(
      normalizeLifecycle({
        onboardingComplete: true,
        launchOnLogin: true,
        trackingPaused: false,
        accessibilityPermission: 'granted',
        syncStatus: 'ok',
        trayState: 'active',
      }),
    ).toEqual({
      onboarding_complete: true,
      launch_on_login: true,
      tracking_paused: false,
      accessibility_permission: 'granted',
      sync_status: 'ok',
      tray_state: 'active',
    })
  })

  it.each([
    [
      'snake_case wins when typed right',
      { trackingPaused: true, tracking_paused: false },
      'tracking_paused',
      false,
    ],
    [
      'camelCase used when snake has wrong type',
      { tracking_paused: 'true', trackingPaused: true },
      'tracking_paused',
      true,
    ],
    [
      'wrong type falls back to default',
      { accessibilityPermission: 7 },
      'accessibility_permission',
      'never',
    ],
    ['absent tray state defaults to permission', {}, 'tray_state', 'permission'],
    ['absent sync status defaults to never', {}, 'sync_status', 'never'],
    [
      'string booleans are not booleans',
      { onboardingComplete: 'true' },
      'onboarding_complete',
      false,
    ],
  ] as const)('%s', (_t, input, key, expected) => {
    expect(normalizeLifecycle(input)[key]).toBe(expected)
  })

  it.each([null, undefined, 'text', 3, []])('reads %j as the defaults', (input) => {
    expect(normalizeLifecycle(input)).toEqual({
      onboarding_complete: false,
      launch_on_login: false,
      tracking_paused: false,
      accessibility_permission: 'never',
      sync_status: 'never',
      tray_state: 'permission',
    })
  })

  it('reads the permission refresh reply the same way', () => {
    expect(normalizePermissionsRefresh({ accessibilityPermission: 'denied' })).toEqual({
      accessibility_permission: 'denied',
    })
    expect(
      normalizePermissionsRefresh({
        accessibility_permission: 'granted',
        accessibilityPermission: 'denied',
      }),
    ).toEqual({
      accessibility_permission: 'granted',
    })
    expect(normalizePermissionsRefresh('granted')).toEqual({ accessibility_permission: 'never' })
  })
})

describe('value normalisers', () => {
  it.each([
    ['granted', 'granted'],
    ['denied', 'denied'],
    ['never', 'never'],
    ['Granted', 'never'],
    [undefined, 'never'],
    [1, 'never'],
  ])('permission %j → %s', (input, expected) => {
    expect(normalizePermission(input)).toBe(expected)
  })

  it.each([
    ['failing', 'failing'],
    ['never', 'never'],
    ['ok', 'ok'],
    ['stale', 'ok'],
    [undefined, 'ok'],
    [null, 'ok'],
  ])('sync status %j → %s', (input, expected) => {
    expect(normalizeSyncStatus(input)).toBe(expected)
  })

  it('copies vitals field by field, filling gaps with units and no delta', () => {
    const v = normalizeVitals({
      collecting: false,
      typingRhythm: {
        value: 0.6,
        unit: 'CV',
        delta: '+14% vs typical',
        deltaKind: 'bad',
        extra: 1,
      },
      typingSpeed: { value: '248' },
    })
    expect(v.collecting).toBe(false)
    expect(v.typingRhythm).toEqual({
      value: 0.6,
      unit: 'CV',
      delta: '+14% vs typical',
      deltaKind: 'bad',
    })
    expect(v.typingSpeed).toEqual({ value: 0, unit: 'cpm', delta: null, deltaKind: null })
    expect(v.correctionRate).toEqual({ value: 0, unit: '%', delta: null, deltaKind: null })
    expect(v.clickPrecision.unit).toBe('changes')
  })
})
