import { clsx, type ClassValue } from 'clsx'
import { extendTailwindMerge } from 'tailwind-merge'
import { designTokens } from '../design/tokens'

// The class merger knows the custom theme: the type scale (and the three text
// styles) are font sizes, so a later size replaces an earlier one and a size never
// displaces a text colour; the token shadows and the pill radius merge in their groups.
const twMerge = extendTailwindMerge({
  extend: {
    classGroups: {
      'font-size': [
        { text: [...Object.keys(designTokens.fontSize), 'caption', 'panel-title', 'meta'] },
      ],
      shadow: [{ shadow: Object.keys(designTokens.shadow) }],
      rounded: [{ rounded: ['pill'] }],
      'text-color': [{ text: ['ink-hi', 'ink-mid', 'ink-low', 'on-accent', 'accent-foreground'] }],
    },
  },
})

export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs))
}
