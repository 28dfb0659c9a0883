import { fireEvent, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { BrandMark } from './brand-mark'
import { Button } from './button'
import { Switch } from './switch'

describe('BrandMark', () => {
  it('shows the initials when compact and keeps the accessible name', () => {
    const { rerender } = render(<BrandMark compact />)
    const mark = screen.getByRole('img', { name: 'Brimcast' })
    expect(mark).toHaveTextContent(/^BC$/)
    rerender(<BrandMark size="md" />)
    expect(screen.getByRole('img', { name: 'Brimcast' })).toHaveTextContent(/^Brimcast$/)
    expect(screen.getByRole('img', { name: 'Brimcast' }).className).toContain('text-[28px]')
  })

  it.each(['sm', 'md'] as const)('keeps a line height of 1 at size %s', (size) => {
    render(<BrandMark size={size} />)
    const classes = screen.getByRole('img', { name: 'Brimcast' }).className.split(' ')
    expect(classes).toContain('leading-none')
  })

  it('lets a class override the size', () => {
    render(<BrandMark compact className="text-[15px]" />)
    const cls = screen.getByRole('img', { name: 'Brimcast' }).className
    expect(cls).toContain('text-[15px]')
    expect(cls).not.toContain('text-[17px]')
  })
})

describe('Button', () => {
  it('ignores clicks when disabled and has the disabled look', async () => {
    const onClick = vi.fn()
    render(
      <Button disabled onClick={onClick}>
        Go
      </Button>,
    )
    const btn = screen.getByRole('button', { name: 'Go' })
    await userEvent.click(btn)
    expect(onClick).not.toHaveBeenCalled()
    expect(btn.className).toMatch(/disabled:pointer-events-none/)
    expect(btn.className).toMatch(/disabled:opacity-50/)
  })

  it('renders its child in place with merged handlers and classes', () => {
    const order: string[] = []
    render(
      <Button
        asChild
        variant="ghost"
        size="sm"
        className="w-full"
        onClick={() => order.push('button')}
      >
        <a href="#x" className="child" onClick={() => order.push('child')}>
          Link
        </a>
      </Button>,
    )
    const link = screen.getByRole('link', { name: 'Link' })
    fireEvent.click(link)
    expect(order).toEqual(['child', 'button'])
    expect(link.className).toContain('child')
    expect(link.className).toContain('w-full')
    expect(link.className).toContain('h-8')
    expect(screen.queryByRole('button')).toBeNull()
  })

  it.each([
    ['cta', 'bg-accent'],
    ['ghost', 'border-border-strong'],
    ['danger', 'text-error'],
    ['muted', 'bg-surface-input'],
  ] as const)('variant %s has its look', (variant, cls) => {
    render(<Button variant={variant}>v</Button>)
    expect(screen.getByRole('button').className).toContain(cls)
  })
})

describe('Switch', () => {
  it('toggles and reports the new value', async () => {
    const onChange = vi.fn()
    render(<Switch aria-label="s" onCheckedChange={onChange} />)
    const sw = screen.getByRole('switch', { name: 's' })
    expect(sw).toHaveAttribute('data-state', 'unchecked')
    await userEvent.click(sw)
    expect(onChange).toHaveBeenCalledWith(true)
    expect(sw).toHaveAttribute('aria-checked', 'true')
  })

  it('stays checked and does not toggle when disabled', async () => {
    const onChange = vi.fn()
    render(<Switch aria-label="s" checked disabled onCheckedChange={onChange} />)
    const sw = screen.getByRole('switch', { name: 's' })
    await userEvent.click(sw)
    expect(onChange).not.toHaveBeenCalled()
    expect(sw).toHaveAttribute('data-state', 'checked')
    expect(sw.className).toContain('disabled:opacity-50')
  })
})

describe('Dialog', () => {
  it('is labelled by its title, closes on Escape and on its Close button', async () => {
    const { Dialog, DialogContent, DialogDescription, DialogTitle } = await import('./dialog')
    const onOpenChange = vi.fn()
    render(
      <Dialog open onOpenChange={onOpenChange}>
        <DialogContent>
          <DialogTitle>Scenarios</DialogTitle>
          <DialogDescription>Pick one</DialogDescription>
        </DialogContent>
      </Dialog>,
    )
    const dialog = screen.getByRole('dialog', { name: 'Scenarios' })
    expect(dialog).toHaveAccessibleDescription('Pick one')
    await userEvent.keyboard('{Escape}')
    expect(onOpenChange).toHaveBeenLastCalledWith(false)
    onOpenChange.mockClear()
    await userEvent.click(screen.getByRole('button', { name: 'Close' }))
    expect(onOpenChange).toHaveBeenLastCalledWith(false)
  })
})
