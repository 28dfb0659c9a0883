import { render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { HelpTooltip } from '@/dashboard/HelpTooltip'
import { ResearchPreviewPopover } from '@/frame/ResearchPreviewPopover'

// The notes that show on hover or keyboard focus: the dashboard's help tooltips and the
// frame's "Research Preview" note. Each must stay while the pointer is over it and
// close on Escape without the pointer or focus moving.
const notes: [string, () => void, string, string][] = [
  [
    'a help tooltip',
    () =>
      render(
        <HelpTooltip id="help-tip" label="Explain cognitive load score">
          <span>Cognitive load score</span>
        </HelpTooltip>,
      ),
    'Explain cognitive load score',
    'help-tip',
  ],
  [
    'the Research Preview note',
    () => render(<ResearchPreviewPopover />),
    'Research Preview',
    'research-preview-popover',
  ],
]

const state = (id: string) => document.getElementById(id)!.dataset.state

describe.each(notes)('%s', (_, mount, control, noteId) => {
  beforeEach(() => {
    render(<button type="button">elsewhere</button>)
    mount()
  })

  it('stays open while the pointer moves from the control onto the note, and closes after', async () => {
    const user = userEvent.setup()
    expect(state(noteId)).toBe('closed')
    await user.hover(screen.getByRole('button', { name: control }))
    expect(state(noteId)).toBe('open')
    await user.hover(document.getElementById(noteId)!.firstElementChild!)
    expect(state(noteId)).toBe('open')
    await user.hover(screen.getByRole('button', { name: 'elsewhere' }))
    expect(state(noteId)).toBe('closed')
  })

  it('closes on Escape under the pointer, until the pointer leaves and comes back', async () => {
    const user = userEvent.setup()
    const trigger = screen.getByRole('button', { name: control })
    await user.hover(trigger)
    await user.keyboard('{Escape}')
    expect(state(noteId)).toBe('closed')
    await user.keyboard('a')
    expect(state(noteId)).toBe('closed')
    await user.hover(screen.getByRole('button', { name: 'elsewhere' }))
    await user.hover(trigger)
    expect(state(noteId)).toBe('open')
  })
})

// Keyboard focus (the Research Preview note opens only for focus that shows, which the
// test document does not tell apart; the browser suites cover it).
describe('a help tooltip under keyboard focus', () => {
  beforeEach(() => {
    render(<button type="button">elsewhere</button>)
    notes[0]![1]()
  })

  it('closes on Escape with keyboard focus on the control, and opens again on the next visit', async () => {
    const user = userEvent.setup()
    screen.getByRole('button', { name: 'elsewhere' }).focus()
    await user.tab()
    expect(document.activeElement).toBe(
      screen.getByRole('button', { name: 'Explain cognitive load score' }),
    )
    expect(state('help-tip')).toBe('open')
    await user.keyboard('{Escape}')
    expect(state('help-tip')).toBe('closed')
    expect(document.activeElement).toBe(
      screen.getByRole('button', { name: 'Explain cognitive load score' }),
    )
    await user.tab({ shift: true })
    await user.tab()
    expect(state('help-tip')).toBe('open')
  })
})
