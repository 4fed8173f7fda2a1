// The host tests' helper that starts a real `tavlen --serve` (tests/host/support.mjs).
declare module "*/tests/host/support.mjs" {
  export interface Serve {
    home: string;
    base: string;
    port: number;
    token: string;
    stop(): Promise<unknown>;
  }
  export function startServe(options?: {
    binary?: string;
    args?: string[];
    env?: Record<string, string>;
  }): Promise<Serve>;
}
