// @vitest-environment node
// The access check of applying an inbound plan, against the stand-in: asked 2,000 notes at a
// time, and nothing leaves the disk when the channel changes while it is asked.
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
