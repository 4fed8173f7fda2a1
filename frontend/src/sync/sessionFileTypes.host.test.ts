// @vitest-environment node
// A workspace's own list of file types, on two computers that each run a real `tavlen --serve` and
// a session of the real parts against one stand-in: a file type the workspace adds makes files of
// that type notes on both computers, listed and synced, and a script's executable mark goes
// with it.
import { chmodSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as commands from "../native/commands";
import { DEFAULT_FILE_TYPES, type FileTypeList } from "../native/fileTypes";
import { fileText, twoComputers, type Computer } from "./testing/assembledHosts";
import type { Channel } from "./testing/channelSocketFixture";
import { until } from "./testing/standinFixture";

let ch: Channel;
let a: Computer;
let b: Computer;
let stop: () => Promise<void>;

const SCRIPT = "print('hello')\n";
const serverPaths = () => ch.standin.state.notesOf(ch.vaultId).map((n) => n.relPath);

/** Gives the channel's workspace its own list and tells the channel's computers, as the server does. */
function setWorkspaceTypes(list: FileTypeList): void {
  const vault = ch.standin.state.vaults.get(ch.vaultId)!;
  (ch.standin.state.orgs.get(vault.organizationId) as unknown as { fileTypes: FileTypeList }).fileTypes = list;
  ch.standin.channels.broadcast(ch.vaultId, { t: "file-types-changed", version: list.version });
}

beforeAll(async () => {
  ({ ch, a, b, stop } = await twoComputers({ "Read me.md": "# Read me\n" }));
  await until(() => fileText(b, "Read me.md") !== null, "the note on B", 60_000);
}, 120_000);

afterAll(() => stop?.());

describe("a workspace's own file types", { timeout: 90_000 }, () => {
  it("a .py file stays on A until the workspace adds the type, then is listed and synced on both", async () => {
    writeFileSync(join(a.folder, "tool.py"), SCRIPT);
    // Not a note of the built-in list: the sync leaves it alone.
    await new Promise((resolve) => setTimeout(resolve, 1_500));
    expect(serverPaths()).not.toContain("tool.py");

    setWorkspaceTypes({
      version: 1,
      entries: [
        ...DEFAULT_FILE_TYPES.entries,
        { match: "py", by: "extension", kind: "text", group: "scripts", executable: true },
      ],
    });
    await until(() => serverPaths().includes("tool.py"), "the server holding the script", 30_000);
    await until(() => fileText(b, "tool.py") === SCRIPT, "the script on B's disk", 30_000);
    expect(a.lines).toContain("[sync] the organisation's list of file types changed; rescanning");
    for (const c of [a, b]) {
      const tree = JSON.stringify(await c.as(() => commands.listTree(c.epoch)));
      expect(tree, `${c.name}'s tree`).toContain("tool.py");
    }
  });

  it("a script made executable on A is executable on B, and taken back on B it is taken back on A", async () => {
    const executable = (c: Computer) => (statSync(join(c.folder, "tool.py")).mode & 0o100) !== 0;
    await until(() => fileText(b, "tool.py") === SCRIPT, "the script on B", 30_000);
    expect([executable(a), executable(b)]).toEqual([false, false]);
    chmodSync(join(a.folder, "tool.py"), 0o755);
    const note = () => ch.standin.state.notesOf(ch.vaultId).find((n) => n.relPath === "tool.py")!;
    await until(() => (note() as unknown as { executable: boolean }).executable, "the server keeping the mark", 30_000);
    await until(() => executable(b), "B's copy executable", 30_000);
    chmodSync(join(b.folder, "tool.py"), 0o644);
    await until(() => !executable(a), "A's copy no longer executable", 30_000);
    expect((note() as unknown as { executable: boolean }).executable).toBe(false);
  });
});
