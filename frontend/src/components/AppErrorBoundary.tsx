// A render error anywhere below replaces the screen with a retry card.
import { Component, type ErrorInfo, type ReactNode } from 'react';

export const ERROR_BOUNDARY_TITLE = '界面遇到问题';
export const ERROR_BOUNDARY_TEXT = '应用遇到意外错误。你可以重试；若问题持续，请重启应用。';
export const ERROR_BOUNDARY_RETRY = '重试';

interface State {
  error: unknown;
  generation: number;
}

export class AppErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null, generation: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error ?? new Error('render failed') };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[app] render failed', error, info.componentStack);
  }

  private retry = () => {
    // A new key mounts the frame from scratch; the stores keep their state.
    this.setState((s) => ({ error: null, generation: s.generation + 1 }));
  };

  override render(): ReactNode {
    if (this.state.error !== null) {
      return (
        <div className="app-error" role="alert">
          <div className="app-error__card">
            <h2 className="app-error__title">{ERROR_BOUNDARY_TITLE}</h2>
            <p className="app-error__text">{ERROR_BOUNDARY_TEXT}</p>
            <button type="button" className="btn btn--primary" onClick={this.retry}>
              {ERROR_BOUNDARY_RETRY}
            </button>
          </div>
        </div>
      );
    }
    return <div key={this.state.generation} className="app-error-boundary">{this.props.children}</div>;
  }
}
