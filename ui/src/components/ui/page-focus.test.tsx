import { act, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { PageFocusScope } from './page-focus'

// A page as the app's are built: a top heading that takes the focus, a step's own
// button (replaced with the step), a button that goes disabled while it works.
function Page({ step, saving = false }: { step: number; saving?: boolean }) {
  return (
    <PageFocusScope>
      <main>
        <h1 key={`h${step}`} tabIndex={-1}>
          Step {step}
        </h1>
        <button key={`b${step}`} type="button">
          Continue {step}
        </button>
        <button type="button" disabled={saving}>
          Save
        </button>
      </main>
    </PageFocusScope>
  )
}

const focused = () => document.activeElement

describe('PageFocusScope', () => {
  it('puts the focus on the new heading when a step replaces the focused button', async () => {
    const view = render(<Page step={1} />)
    screen.getByRole('button', { name: 'Continue 1' }).focus()
    view.rerender(<Page step={2} />)
    await waitFor(() => expect(focused()).toBe(screen.getByRole('heading', { name: 'Step 2' })))
  })

  it('keeps the focus in the page while a control is disabled, and gives it back after', async () => {
    const view = render(<Page step={1} />)
    const save = screen.getByRole('button', { name: 'Save' })
    save.focus()
    view.rerender(<Page step={1} saving />)
    await waitFor(() => expect(focused()).toBe(screen.getByRole('heading', { name: 'Step 1' })))
    view.rerender(<Page step={1} />)
    await waitFor(() => expect(focused()).toBe(save))
  })

  it('leaves the focus where the user moved it while the control was disabled', async () => {
    const view = render(<Page step={1} />)
    screen.getByRole('button', { name: 'Save' }).focus()
    view.rerender(<Page step={1} saving />)
    await waitFor(() => expect(focused()).toBe(screen.getByRole('heading', { name: 'Step 1' })))
    const other = screen.getByRole('button', { name: 'Continue 1' })
    other.focus()
    view.rerender(<Page step={1} />)
    await act(async () => {})
    expect(focused()).toBe(other)
  })

  // A window shown again with nothing focused in its page: the last control, else the heading.
  it.each([
    ['the last control focused', true, 'Continue 1'],
    ['the heading, when no control was focused', false, 'Step 1'],
  ])('gives a shown window the focus on %s', (_, focusBefore, name) => {
    render(<Page step={1} />)
    if (focusBefore) screen.getByRole('button', { name: 'Continue 1' }).focus()
    ;(document.activeElement as HTMLElement | null)?.blur()
    expect(focused()).toBe(document.body)
    act(() => {
      window.dispatchEvent(new FocusEvent('focus'))
    })
    expect(focused()).toHaveAccessibleName(name)
  })

  it('gives a window shown before its page has drawn the focus once the page draws', async () => {
    const Booting = ({ drawn }: { drawn: boolean }) => (
      <PageFocusScope>
        {drawn ? (
          <main>
            <h1 tabIndex={-1}>Step 1</h1>
          </main>
        ) : null}
      </PageFocusScope>
    )
    const hasFocus = vi.spyOn(document, 'hasFocus').mockReturnValue(true)
    const view = render(<Booting drawn={false} />)
    act(() => {
      window.dispatchEvent(new FocusEvent('focus'))
    })
    view.rerender(<Booting drawn />)
    await waitFor(() => expect(focused()).toBe(screen.getByRole('heading', { name: 'Step 1' })))
    hasFocus.mockRestore()
  })

  it('keeps Tab and Shift+Tab going round within the page', async () => {
    const user = userEvent.setup()
    render(
      <>
        <Page step={1} />
        <button type="button">Outside</button>
      </>,
    )
    const first = screen.getByRole('button', { name: 'Continue 1' })
    const last = screen.getByRole('button', { name: 'Save' })
    last.focus()
    await user.tab()
    expect(focused()).toBe(first)
    await user.tab({ shift: true })
    expect(focused()).toBe(last)
  })
})
