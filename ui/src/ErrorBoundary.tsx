import { Component, type ErrorInfo, type ReactNode } from 'react'
import { reportException } from '@/analytics/client'

interface State {
  failed: boolean
}

// A render failure blanks the page (until reload) and is reported once.
export class ErrorBoundary extends Component<{ children?: ReactNode }, State> {
  state: State = { failed: false }

  static getDerivedStateFromError(): State {
    return { failed: true }
  }

  componentDidCatch(error: Error, _info: ErrorInfo): void {
    reportException(error, 'react_render')
  }

  render() {
    return this.state.failed ? null : this.props.children
  }
}
