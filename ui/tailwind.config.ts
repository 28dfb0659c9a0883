import type { Config } from 'tailwindcss'
import plugin from 'tailwindcss/plugin'
import animate from 'tailwindcss-animate'
import { designTokens } from './src/design/tokens'
import {
  themeColors,
  themeFontSize,
  themeRadii,
  themeShadows,
  themeSpacing,
} from './src/design/theme'

const t = designTokens

export default {
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  theme: {
    extend: {
      colors: themeColors,
      borderColor: { DEFAULT: t.color.border },
      fontFamily: {
        sans: [...t.fontFamily.sans],
        mono: [...t.fontFamily.mono],
      },
      fontSize: themeFontSize,
      spacing: themeSpacing,
      borderRadius: themeRadii,
      boxShadow: themeShadows,
      transitionTimingFunction: {
        out: t.motion.easeOut,
        'in-out': t.motion.easeInOut,
      },
      transitionDuration: { ...t.motion.duration },
      zIndex: { 40: '40', 50: '50', 300: '300', 9999: '9999' },
    },
  },
  plugins: [
    animate,
    // The type styles carry a default colour, so they are components: the
    // components layer comes before the utilities, and a colour class given beside
    // a type style (text-caption text-error) always wins over its default.
    plugin(({ addComponents }) => {
      addComponents({
        '.text-caption': { fontSize: '12px', lineHeight: '1.625', color: t.color.inkMid },
        '.text-panel-title': {
          fontSize: '13px',
          fontWeight: '600',
          lineHeight: '1.375',
          letterSpacing: '-0.025em',
          color: t.color.inkHi,
        },
        '.text-meta': {
          fontSize: '11px',
          fontWeight: '500',
          lineHeight: '1.625',
          letterSpacing: '0',
          color: t.color.inkMid,
        },
      })
    }),
    plugin(({ addUtilities }) => {
      addUtilities({
        '.titlebar-drag': { paddingTop: 'max(12px, env(titlebar-area-height, 12px))' },
        '.titlebar-leading': {
          paddingLeft: 'max(1.25rem, calc(env(titlebar-area-x, 0px) + 4.5rem))',
        },
        '[data-drag-region]': { '-webkit-app-region': 'drag', 'app-region': 'drag' },
        '.no-drag': { '-webkit-app-region': 'no-drag', 'app-region': 'no-drag' },
      })
    }),
  ],
} satisfies Config
