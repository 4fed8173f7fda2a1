/**
 * For Node programs and tests that drive the page's bridge against a running `tavlen --serve`:
 * points the page's transport at the server's address and token. `EventSource` is passed through
 * for those that need the host's events.
 */
import { createTransport, useTransport, type TransportEnvironment } from "../../native/transport";

export function useServedHost(base: string, token: string, EventSource?: TransportEnvironment["EventSource"]): void {
  useTransport(
    createTransport({
      location: { protocol: "http:", origin: base.replace(/\/$/, ""), href: `${base}?token=${token}` },
      history: { replaceState: () => {} },
      fetch,
      EventSource,
      host: {},
    }),
  );
}
