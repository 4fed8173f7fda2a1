import { afterEach, describe, expect, it } from "vitest";
import * as commands from "./commands";
import names from "./commandNames.json";
import { useTransport, type CommandBody, type Transport } from "./transport";

// A transport that records each call and answers with what the test gives.
function recording(answer: (name: string, body: CommandBody) => unknown = () => null) {
  const calls: { name: string; body: CommandBody }[] = [];
  const transport: Transport = {
    door: "serve",
    invoke: async (name, body) => {
      calls.push({ name, body });
      return answer(name, body);
    },
    listen: async () => () => {},
    log: async () => {},
    sendOnUnload: (name, body) => {
      calls.push({ name, body });
      return true;
    },
  };
  useTransport(transport);
  return calls;
}

afterEach(() => useTransport(undefined));

const BYTES = new Uint8Array([9, 8]);
// Placeholder arguments; the binary wrappers need byte arrays where the others take anything.
const ARGUMENTS: Record<string, unknown[]> = {
  appendYjsUpdate: ["d", BYTES],
  appendYjsUpdateOnUnload: ["d", BYTES],
  saveYjsSnapshot: ["d", BYTES, BYTES],
  saveYjsDiskReplica: ["d", BYTES],
  saveYjsDiskReplicaPending: ["d", "h", BYTES],
  saveYjsStateVectors: [[]],
  pictureWrite: ["p.png", null, BYTES],
  pictureWriteMany: [[{ relPath: "p.png", expectedSha: null, bytes: BYTES }]],
};
const EMPTY_STATE = new Uint8Array([0, 0, 0, 0, 0, 0, 0, 0, 0]);

describe("the command wrappers", () => {
  it("name exactly the commands of the shared list, one wrapper each", async () => {
    const calls = recording((name) =>
      name === "load_yjs_state" ? EMPTY_STATE : name === "list_yjs_state_vectors" ? new Uint8Array(4) : null,
    );
    const seen = new Set<string>();
    for (const [exported, wrapper] of Object.entries(commands)) {
      if (typeof wrapper !== "function") continue;
      const before = calls.length;
      const args = ARGUMENTS[exported] ?? ["a", [], "b", [], "c"];
      // A wrapper sent as the page goes away answers at once, without a promise.
      await Promise.resolve((wrapper as (...a: unknown[]) => unknown)(...args)).catch(() => {});
      expect(calls.length - before, exported).toBe(1);
      seen.add(calls[calls.length - 1].name);
    }
    expect([...seen].sort()).toEqual([...names.commands].sort());
    // The host's table, and write_app_trash_copy for the text of a note whose channel is gone.
    expect(names.commands.length).toBe(168);
  });
});

describe("arguments the wrappers add", () => {
  it.each([
    ["a foreground epoch", 7, { expectedEpoch: 7 }],
    ["no epoch", null, { expectedEpoch: null }],
    ["a background channel", { epoch: 7, vault: "/v" }, { expectedEpoch: 7, vault: "/v" }],
  ])("a guard of %s", async (_, guard, keys) => {
    const calls = recording();
    await commands.readNote("a.md", guard);
    expect(calls[0].body).toStrictEqual({ path: "a.md", ...keys });
  });

  it.each<[string, () => Promise<unknown>, Record<string, unknown>]>([
    ["delete_vault", () => commands.deleteVault("/v"), { path: "/v", others: [] }],
    ["delete_vault", () => commands.deleteVault("/v", ["/w"], true), { path: "/v", others: ["/w"], goAhead: true }],
    ["open_vault_in_root", () => commands.openVaultInRoot("n"), { path: "n", create: false, newFolder: false }],
    ["bring_in_check", () => commands.bringInCheck("/p", []), { path: "/p", known: [], acceptVault: null }],
    [
      "bring_in_arrive",
      () => commands.bringInArrive("/a", "/b", "w", [], []),
      { from: "/a", to: "/b", workspace: "w", known: [] },
    ],
    ["folder_note_hashes", () => commands.folderNoteHashes("/p"), { path: "/p" }],
    [
      "find_moved_vault_folder",
      () => commands.findMovedVaultFolder({ oldPath: "/o", vaultId: "i" }),
      { oldPath: "/o", vaultId: "i", accountUserId: null, bound: [], others: [] },
    ],
    [
      "write_note",
      () => commands.writeNote("a.md", "x", 2),
      { path: "a.md", content: "x", expectedEpoch: 2, expectedHash: null, durable: null },
    ],
    ["get_note_meta", () => commands.getNoteMeta("a.md"), { path: "a.md" }],
    ["get_note_meta", () => commands.getNoteMeta("a.md", null), { path: "a.md", expectedEpoch: null }],
    [
      "vault_stats",
      () => commands.vaultStats({ d: "a.md" }),
      { liveDocs: { d: "a.md" }, todayStartMs: null, expectedEpoch: null },
    ],
  ])("%s", async (name, run, body) => {
    const calls = recording();
    await run();
    expect(calls).toStrictEqual([{ name, body }]);
  });

  it("builds the binary bodies: meta length, meta, then the parts in order", async () => {
    const calls = recording();
    await commands.saveYjsSnapshot("d", new Uint8Array([1, 2]), new Uint8Array([3]), 4);
    await commands.saveYjsStateVectors([
      { docId: "x", stateVector: new Uint8Array([5]) },
      { docId: "y", stateVector: new Uint8Array([6, 7]) },
    ]);
    const read = (frame: CommandBody) => {
      const bytes = frame as Uint8Array;
      const length = new DataView(bytes.buffer).getUint32(0, true);
      return [JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length))), [...bytes.subarray(4 + length)]];
    };
    expect(read(calls[0].body)).toStrictEqual([{ docId: "d", expectedEpoch: 4, snapshotLen: 2 }, [1, 2, 3]]);
    expect(read(calls[1].body)).toStrictEqual([
      {
        expectedEpoch: null,
        entries: [
          ["x", 1],
          ["y", 2],
        ],
      },
      [5, 6, 7],
    ]);
  });
});

describe("refusals", () => {
  it("pass the host's value through unchanged", async () => {
    const value = { message: "vault-mismatch: gone", code: 3 };
    recording(() => Promise.reject(value));
    await expect(commands.readNote("a.md")).rejects.toBe(value);
  });

  it.each([
    [
      { message: "copy failed", file: "a.md", why: "disk full" },
      { file: "a.md", why: "disk full" },
    ],
    [
      { message: "copy failed", file: "a.md" },
      { file: "a.md", why: "copy failed" },
    ],
    [{ message: "copy failed", file: "" }, null],
    [JSON.stringify({ message: "copy failed", file: "b.md", why: "locked" }), { file: "b.md", why: "locked" }],
  ])("a bring-in copy failure %o becomes an error with its file", async (value, copyFailure) => {
    recording(() => Promise.reject(value));
    const error = (await commands.bringInArrive("/a", "/b", "w", []).catch((e) => e)) as commands.CopyFailure;
    expect(error).toBeInstanceOf(Error);
    expect(error.message).toBe("copy failed");
    expect(error.copyFailure).toStrictEqual(copyFailure);
  });

  it("a bring-in refusal that is only a text stays a text", async () => {
    recording(() => Promise.reject("no room"));
    await expect(commands.bringInArrive("/a", "/b", "w", [])).rejects.toBe("no room");
  });
});
