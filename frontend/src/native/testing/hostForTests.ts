// For tests against a real `tavlen --serve`: starts the host (the binary from TAVLEN_BINARY, or the
// build folder beside the sources) and points the page's transport at it. `stop` ends both.
import { join } from "node:path";
import { startServe } from "../../../../tests/host/support.mjs";
import { createTransport, useTransport, type Transport, type TransportEnvironment } from "../transport";

export type ServedHost = Awaited<ReturnType<typeof startServe>>;

/** Starts a host from TAVLEN_BINARY (or the build folder) without pointing the page at it. */
export const startHost = (): Promise<ServedHost> =>
  startServe({ binary: process.env.TAVLEN_BINARY ?? join(__dirname, "../../../../build/tavlen") });

/** A transport to a started host. */
export function hostTransport(server: ServedHost, EventSource?: TransportEnvironment["EventSource"]): Transport {
  return createTransport({
    location: {
      protocol: "http:",
      origin: server.base.replace(/\/$/, ""),
      href: `${server.base}?token=${server.token}`,
    },
    history: { replaceState: () => {} },
    fetch,
    ...(EventSource ? { EventSource } : {}),
    host: {},
  });
}

export async function serveForPage(): Promise<ServedHost> {
  const server = await startHost();
  useTransport(hostTransport(server));
  return server;
}

export async function stopServed(server: ServedHost | undefined): Promise<void> {
  useTransport(undefined);
  await server?.stop();
}
