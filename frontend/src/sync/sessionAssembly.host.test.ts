// @vitest-environment node
// A session made of the real parts, on a real `tavlen --serve` against the stand-in: a note on
// disk reaches the server and a note on the server reaches the disk.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { startComputer, type Computer } from "./testing/assembledHosts";
import { standinChannel, type Channel } from "./testing/channelSocketFixture";
import { until } from "./testing/standinFixture";

let ch: Channel | undefined;
let computers: Computer[] = [];
afterEach(async () => {
  for (const c of computers) await c.stop();
  await ch?.standin.stop();
  computers = [];
  ch = undefined;
});

const fileText = (c: Computer, path: string) =>
  existsSync(join(c.folder, path)) ? readFileSync(join(c.folder, path), "utf8") : null;

describe("an assembled channel session", { timeout: 60_000 }, () => {
  it("pushes a note from disk and pulls a note from the server", async () => {
    const c = (ch = await standinChannel({ "from server.md": "bravo\n" }));
    const orgId = c.standin.state.vaults.get(c.vaultId)!.organizationId;
    const a = await startComputer("A", { "from disk.md": "alpha\n" }, { ...c, url: c.standin.url, orgId });
    computers.push(a);
    await until(() => fileText(a, "from server.md") === "bravo\n", "the server's note on disk");
    const pushed = () => c.standin.state.notesOf(c.vaultId).find((n) => n.relPath === "from disk.md");
    await until(
      () => pushed() !== undefined && c.standin.docs.text(pushed()!.docId) === "alpha\n",
      "the disk's note on the server",
    );
    expect(a.assembled.session.isEnabled()).toBe(true);
  });
});
