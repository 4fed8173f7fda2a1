import { Component, type ReactNode } from "react";

interface Props {
  label?: string;
  /** The boundary clears itself when any of these change. */
  resetKeys?: unknown[];
  onError?: (error: Error) => void;
  children: ReactNode;
}

/** Shows "<label> hit an error", the message and "Try again" in place of a view that threw. */
export class ErrorBoundary extends Component<Props, { error: Error | null; keys: unknown[] }> {
  state = { error: null as Error | null, keys: this.props.resetKeys ?? [] };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  static getDerivedStateFromProps(props: Props, state: { error: Error | null; keys: unknown[] }) {
    const keys = props.resetKeys ?? [];
    const changed = keys.length !== state.keys.length || keys.some((k, i) => !Object.is(k, state.keys[i]));
    return changed ? { error: null, keys } : null;
  }

  componentDidCatch(error: Error) {
    console.error(`[ErrorBoundary ${this.props.label ?? "Something"}]`, error);
    this.props.onError?.(error);
  }

  render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    return (
      <div className="error-card" role="alert">
        <p className="error-card-title">{this.props.label ?? "Something"} hit an error</p>
        <p className="error-card-message">{error.message}</p>
        <button type="button" onClick={() => this.setState({ error: null })}>
          Try again
        </button>
      </div>
    );
  }
}
