// The one token set of the UI: the stylesheet theme is generated from it and the
// scripts that paint directly (charts, the gauge) read their colours from it.

export const designTokens = Object.freeze({
  color: Object.freeze({
    background: '#fbf7ef',
    surface: '#fffdf8',
    surfaceElevated: '#ffffff',
    surfaceInput: '#f1ede7',
    border: 'rgba(23,26,74,0.12)',
    borderStrong: 'rgba(23,26,74,0.22)',
    borderBright: 'rgba(23,26,74,0.34)',
    inkHi: '#171a4a',
    inkMid: '#4f5368',
    inkLow: '#686b7d',
    inkDim: '#b8b0a3',
    accent: '#f3cf59',
    onAccent: '#171a4a',
    accentDeep: '#e8bd38',
    accentSoft: 'rgba(243,207,89,0.28)',
    accentGlow: 'rgba(243,207,89,0.36)',
    // Keyboard focus rings: the accent's hue, dark enough to read at 3:1 against the
    // page, the cards, the inputs and the accent fill of the call-to-action buttons.
    focusRing: '#7a5c00',
    fuelRamp: Object.freeze({
      1: '#80382f',
      2: '#91492f',
      3: '#865719',
      4: '#755f22',
      5: '#686d2f',
      6: '#526f36',
      7: '#406d52',
    }),
    // Dark enough to read at 4.5:1 as text on its own soft fill; the fill keeps the
    // lighter green it was first mixed from, so the tinted panels look as they did.
    success: '#476a4f',
    successSoft: 'rgba(79,118,88,0.14)',
    warning: '#80601f',
    warningSoft: 'rgba(128,96,31,0.14)',
    error: '#8c3d31',
    errorSoft: 'rgba(140,61,49,0.12)',
  }),
  fontFamily: Object.freeze({
    sans: Object.freeze(['Geist', 'system-ui', '-apple-system', 'sans-serif']),
    mono: Object.freeze(['Geist Mono', 'ui-monospace', 'monospace']),
  }),
  // size, line height, letter spacing (undefined = inherited), weight
  fontSize: Object.freeze({
    display: Object.freeze({ size: '48px', lineHeight: '1.05', letterSpacing: '0', weight: '600' }),
    h1: Object.freeze({ size: '32px', lineHeight: '1.1', letterSpacing: '0', weight: '600' }),
    h2: Object.freeze({ size: '24px', lineHeight: '1.15', letterSpacing: '0', weight: '600' }),
    body: Object.freeze({
      size: '14px',
      lineHeight: '1.5',
      letterSpacing: undefined,
      weight: '400',
    }),
    small: Object.freeze({ size: '13px', lineHeight: '1.45', letterSpacing: '0', weight: '400' }),
    micro: Object.freeze({ size: '11px', lineHeight: '1.4', letterSpacing: '0', weight: '500' }),
  }),
  spacing: Object.freeze({
    1: '4px',
    2: '8px',
    3: '12px',
    4: '16px',
    6: '24px',
    8: '32px',
    12: '48px',
  }),
  borderRadius: Object.freeze({ sm: '4px', md: '6px', lg: '8px', xl: '12px', pill: '999px' }),
  shadow: Object.freeze({
    window:
      '0 30px 80px rgba(23,26,74,0.14), 0 0 0 1px rgba(255,255,255,0.70), 0 1px 0 rgba(255,255,255,0.90) inset',
    card: '0 1px 0 rgba(255,255,255,0.80) inset, 0 14px 32px rgba(23,26,74,0.08)',
    elev: '0 18px 46px rgba(23,26,74,0.13), 0 1px 0 rgba(255,255,255,0.88) inset',
    modal: '0 24px 64px rgba(23,26,74,0.16), 0 1px 0 rgba(255,255,255,0.86) inset',
    toast: '0 16px 40px rgba(23,26,74,0.14)',
    focus: '0 0 0 3px #7a5c00',
  }),
  motion: Object.freeze({
    easeOut: 'cubic-bezier(0.16, 1, 0.3, 1)',
    easeInOut: 'cubic-bezier(0.65, 0, 0.35, 1)',
    duration: Object.freeze({ fast: '120ms', base: '220ms', slow: '480ms' }),
  }),
} as const)

export type DesignTokens = typeof designTokens

// Colours of the three load bands (gauge gradient, history segments, Today widget).
export const loadBandColors = Object.freeze({
  Low: '#68a6d8',
  Medium: '#28d396',
  High: '#efb742',
} as const)

// The band colours as text: each darkened within its hue until it reads at 4.5:1
// on `surfaceInput`, where the Today chip names the band.
export const loadBandTextColors = Object.freeze({
  Low: '#2b6ea5',
  Medium: '#177956',
  High: '#8c630c',
} as const)

// The darker tones of the gauge's end labels.
export const gaugeEndLabelColors = Object.freeze({
  Low: 'rgb(51,105,147)',
  High: 'rgb(159,106,15)',
} as const)
