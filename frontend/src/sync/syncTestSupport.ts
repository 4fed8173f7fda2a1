// For the sync tests against a real host: a channel open on a fresh `tavlen --serve`.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { openVault } from "../native/commands";
import { serveForPage, type ServedHost } from "../native/hostForTests";

/** A real `tavlen --serve` with a channel folder of these files open in the foreground. */
export async function servedChannel(
  name: string,
  files: Record<string, string> = {},
): Promise<{ server: ServedHost; folder: string; epoch: number }> {
  const server = await serveForPage();
  const folder = join(server.home, "Documents", name);
  mkdirSync(folder, { recursive: true });
  for (const [path, text] of Object.entries(files)) writeFileSync(join(folder, path), text);
  const epoch = ((await openVault(folder)) as { epoch: number }).epoch;
  return { server, folder, epoch };
}
