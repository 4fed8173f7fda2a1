// For tests against a real `tavlen --serve`: starts the host (the binary from TAVLEN_BINARY, or the
// build folder beside the sources) and points the page's transport at it. `stop` ends both.
import { join } from "node:path";
import { startServe } from "../../../tests/host/support.mjs";
import { createTransport, useTransport } from "./transport";

export type ServedHost = Awaited<ReturnType<typeof startServe>>;

export async function serveForPage(): Promise<ServedHost> {
  const server = await startServe({ binary: process.env.TAVLEN_BINARY ?? join(__dirname, "../../../build/tavlen") });
  useTransport(
    createTransport({
      location: {
        protocol: "http:",
        origin: server.base.replace(/\/$/, ""),
        href: `${server.base}?token=${server.token}`,
      },
      history: { replaceState: () => {} },
      fetch,
      host: {},
    }),
  );
  return server;
}

export async function stopServed(server: ServedHost | undefined): Promise<void> {
  useTransport(undefined);
  await server?.stop();
}
