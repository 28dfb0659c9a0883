import { fireEvent, render, screen } from '@testing-library/react'
import { installFakeTransport, type FakeTransport } from '@/test/fakeTransport'
import { useWindowDrag } from './useWindowDrag'

function Region({ onMouseDownCapture }: { onMouseDownCapture?: (e: React.MouseEvent) => void }) {
  const onMouseDown = useWindowDrag()
  return (
    <header
      data-testid="region"
      data-drag-region
      onMouseDown={onMouseDown}
      onMouseDownCapture={onMouseDownCapture}
    >
      <span data-testid="empty">space</span>
      <button type="button">btn</button>
      <a href="#x">link</a>
      <input aria-label="field" />
      <div role="button">role</div>
      <div className="no-drag">
        <span data-testid="inside-no-drag">nd</span>
      </div>
      <div contentEditable suppressContentEditableWarning data-testid="editable">
        edit
      </div>
    </header>
  )
}

describe('useWindowDrag', () => {
  let fake: FakeTransport
  beforeEach(() => {
    fake = installFakeTransport()
    fake.handlers['plugin:window|start_dragging'] = () => null
  })
  const drags = () => fake.calls.filter((c) => c.cmd === 'plugin:window|start_dragging').length

  it('starts a drag on a primary press on empty chrome', () => {
    render(<Region />)
    fireEvent.mouseDown(screen.getByTestId('empty'), { button: 0 })
    expect(drags()).toBe(1)
  })

  it.each([
    ['a button', () => screen.getByRole('button', { name: 'btn' })],
    ['a link', () => screen.getByRole('link')],
    ['a field', () => screen.getByRole('textbox', { name: 'field' })],
    ['a role=button element', () => screen.getByText('role')],
    ['a no-drag element', () => screen.getByTestId('inside-no-drag')],
    ['editable content', () => screen.getByTestId('editable')],
  ])('leaves a press on %s alone', (_t, target) => {
    render(<Region />)
    fireEvent.mouseDown(target(), { button: 0 })
    expect(drags()).toBe(0)
  })

  it('ignores the secondary button and already-handled presses', () => {
    render(<Region onMouseDownCapture={(e) => e.button === 0 && e.preventDefault()} />)
    fireEvent.mouseDown(screen.getByTestId('empty'), { button: 2 })
    fireEvent.mouseDown(screen.getByTestId('empty'), { button: 0 })
    expect(drags()).toBe(0)
  })

  it('swallows a refused drag request', async () => {
    fake.handlers['plugin:window|start_dragging'] = () => {
      throw 'not permitted'
    }
    render(<Region />)
    fireEvent.mouseDown(screen.getByTestId('empty'), { button: 0 })
    await Promise.resolve()
    expect(drags()).toBe(1)
  })
})
