// @vitest-environment node
// Applying an inbound plan, against the stand-in: the access check asked 2,000 notes at a time,
// nothing leaving the disk when the channel changes while it is asked, and a server rename read
// before a move made here left untaken.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Standin } from "../../../tests/standin/server.mjs";
import { ServerClient } from "../server/serverClient";
import { ChannelRegistry } from "./channelRegistry";
import { applyInboundPlan, type InboundHost } from "./inboundApply";
import { inboundPlan } from "./inboundPlan";
import { teamStandin } from "./testing/syncTestSupport";
import { DEFAULT_FILE_TYPES } from "../native/fileTypes";

let standin: Standin;
let token: string;
let orgId: string;

// A fresh stand-in for each test: no connection is carried over from a long test before.
beforeEach(async () => {
  ({ standin, token, orgId } = await teamStandin());
});
afterEach(() => standin.stop());

/** `count` agreed notes, all deleted on the server and tombstoned; the disk is a set of paths. */
function world(count: number) {
  const vaultId = standin.state.addVault({ organizationId: orgId, name: `Notes ${Math.random()}` }).id;
  const client = new ServerClient({ baseUrl: standin.url, token });
  const registry = new ChannelRegistry(
    { readConfig: async () => null, writeConfig: async () => {}, movePath: async () => {}, current: () => true },
    client,
  );
  registry.adoptChannel(orgId, vaultId);
  const disk = new Set<string>();
  const dead = new Set<string>();
  for (let i = 0; i < count; i++) {
    const path = `n${i}.md`;
    registry.setMapping(path, { vaultId, docId: `d${i}` });
    registry.baselineDocs.set(`d${i}`, path);
    registry.pushed.add(`d${i}`);
    disk.add(path);
    dead.add(`d${i}`);
  }
  const server = { notes: new Map(), folders: new Map(), tombstones: { notes: dead, folders: new Set<string>() } };
  const host = {
    trashNote: async (path: string) => (disk.delete(path), `.context/trash/${path}`),
    readNote: async () => "# note\n",
    releaseDocWhile: (_ids: string[], work: () => Promise<unknown>) => work(),
    log: () => {},
  } as unknown as InboundHost;
  const apply = () => {
    const listing = { ...server, vouchesRemovals: false };
    const plan = inboundPlan(registry.planRegistry(), { notes: disk, folders: new Set() }, listing, {
      honourClosedDeletes: false,
      fileTypes: DEFAULT_FILE_TYPES,
    });
    return applyInboundPlan(plan, { registry, client, server: listing, host });
  };
  return { registry, disk, apply };
}

describe("the access check of an inbound plan", { timeout: 60_000 }, () => {
  it("asks 2,000 notes at a time and trashes what the server confirms gone", async () => {
    const w = world(2_001);
    let calls = 0;
    const remove = standin.faults.set("POST /api/notes/access-check", { match: () => ((calls += 1), false) });
    await w.apply();
    remove();
    expect(calls).toBe(2);
    expect(w.disk.size).toBe(0);
    expect(w.registry.failures()).toEqual([]);
  });

  it("leaves every deletion on disk when the channel changes during the check", async () => {
    const w = world(10);
    const remove = standin.faults.set("POST /api/notes/access-check", {
      match: () => (w.registry.adoptChannel(orgId, "another"), false),
    });
    await w.apply();
    remove();
    expect(w.disk.size).toBe(10);
    expect(new Set(w.registry.failures().map((f) => f.reason))).toEqual(
      new Set([
        "deleted on the server, but the delete could not be confirmed with it (channel changed during the access check); left on disk and asked again on the next pass",
      ]),
    );
  });
});

describe("a server rename read before a move made here", () => {
  it("leaves a note renamed twice in a row at its last name", async () => {
    const vaultId = standin.state.addVault({ organizationId: orgId, name: "Renames" }).id;
    const { docId } = standin.state.addNote({ vaultId, relPath: "Draft.md" });
    const client = new ServerClient({ baseUrl: standin.url, token });
    const registry = new ChannelRegistry(
      { readConfig: async () => null, writeConfig: async () => {}, movePath: async () => {}, current: () => true },
      client,
    );
    registry.adoptChannel(orgId, vaultId);
    registry.setMapping("Draft.md", { vaultId, docId });
    registry.baselineDocs.set(docId, "Draft.md");
    const disk = new Set(["Draft.md"]);
    const moveOnDisk = async (from: string, to: string) => void (disk.delete(from), disk.add(to));
    expect(await registry.moveInApp("Draft.md", "Second.md", moveOnDisk)).toEqual({ kind: "moved" });
    // What a pass read between the two renames.
    const listed = new Map(
      standin.state.notesOf(vaultId).map((n: { docId: string; relPath: string }) => [n.docId, n.relPath]),
    );
    expect(await registry.moveInApp("Second.md", "Third.md", moveOnDisk)).toEqual({ kind: "moved" });

    const server = { notes: listed, folders: new Map(), tombstones: null, vouchesRemovals: false };
    const plan = inboundPlan(registry.planRegistry(), { notes: disk, folders: new Set() }, server, {
      honourClosedDeletes: false,
      fileTypes: DEFAULT_FILE_TYPES,
    });
    expect(plan.renames).toEqual([{ docId, from: "Third.md", to: "Second.md" }]);
    const renamed: string[][] = [];
    const host = {
      renamePath: async (from: string, to: string) => void renamed.push([from, to]),
      releaseDocWhile: (_ids: string[], work: () => Promise<unknown>) => work(),
      log: () => {},
    } as unknown as InboundHost;
    await applyInboundPlan(plan, { registry, client, server, host });
    expect(renamed).toEqual([]);
    expect(registry.pathForDocId(docId)).toBe("Third.md");
    expect(standin.state.notesOf(vaultId).map((n: { relPath: string }) => n.relPath)).toEqual(["Third.md"]);
    expect(registry.failures()).toEqual([]);
  });
});
