// For the sync tests against a real host: a channel open on a fresh `tavlen --serve`.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startStandin } from "../../../../tests/standin/server.mjs";
import { openVault } from "../../native/commands";
import { serveForPage, stopServed, type ServedHost } from "../../native/testing/hostForTests";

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

/** A stand-in sync server with one signed-in member, Ada, of a workspace. */
export async function teamStandin() {
  const standin = await startStandin();
  const user = standin.state.addUser({ email: "ada@example.test", name: "Ada" });
  const orgId: string = standin.state.addOrg({ name: "Team", ownerId: user.id }).id;
  const token: string = standin.signIn(user.email);
  return { standin, userId: user.id as string, orgId, token };
}

/** A served channel and a team stand-in. */
export async function servedTeamChannel(name: string) {
  const served = await servedChannel(name);
  const team = await teamStandin();
  const stop = async () => {
    await team.standin.stop();
    await stopServed(served.server);
  };
  return { ...served, ...team, stop };
}
