// @vitest-environment node
// The fleet's inputs from a real `tavlen --serve` and local storage: bound folders for the current
// server, identity records (none, or of another server, read as absent), presence, and opening and
// closing background channels.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { serveForPage, stopServed, type ServedHost } from "../native/testing/hostForTests";
import { memoryStorage } from "../server/testing/memoryStorage";
import { ChannelFleet } from "./channelFleet";
import { ChannelSyncReports } from "./channelSyncReports";
import { hostFleetInputs } from "./fleetInputs";
import { PaceRunner } from "./paceRunner";
import { stampServerMaps, writeServerMap } from "./storageKeys";

const SERVER = "https://sync.example.test";
let host: ServedHost;
let root: string;

function folder(name: string, record: Record<string, string> | null): string {
  const path = join(root, name);
  mkdirSync(join(path, ".context"), { recursive: true });
  if (record !== null) writeFileSync(join(path, ".context", "config.json"), JSON.stringify(record));
  return path;
}

beforeAll(async () => {
  host = await serveForPage();
  root = join(host.home, "Documents");
}, 30_000);
afterAll(() => stopServed(host));
beforeEach(() => vi.stubGlobal("localStorage", memoryStorage()));

describe("the fleet on this computer", { timeout: 30_000 }, () => {
  it("plans every bound folder from its record and presence, and opens a background channel for the one it may run", async () => {
    const stamp = { organizationId: "o1", accountUserId: "u1", server: SERVER };
    const ours = folder("Ours", { ...stamp, serverVaultId: "v1" });
    const elsewhere = folder("Elsewhere", { ...stamp, serverVaultId: "v2", server: "https://other.example" });
    const bare = folder("Bare", null);
    const gone = join(root, "Gone");
    stampServerMaps(SERVER);
    writeServerMap("context.vaultFolders", SERVER, { v1: ours, v2: elsewhere, v3: bare, v4: gone });
    writeServerMap("context.vaultFolders", "https://other.example", { v9: join(root, "Other") });

    const reports = new ChannelSyncReports(new PaceRunner(), Date.now, (fn) => (fn(), null));
    const opened: string[] = [];
    const told: string[] = [];
    const fleet = new ChannelFleet(
      hostFleetInputs({
        server: () => SERVER,
        reports,
        account: (userId) => ({
          userId,
          status: "signed-in",
          handle: {},
          session: {},
          revalidate: async () => "valid",
          listVaults: async () => ["v1"],
        }),
        onScreen: () => null,
        makeSession: (input) => {
          opened.push(input.vault.epoch.vault);
          return {
            start: async () => ({ ok: true }),
            stop: async () => {},
            unsentLocalChanges: () => [],
            requeueLocalChanges() {},
            handleLocalFilesChanged() {},
            reconnectChannel() {},
            configWritesSettled: async () => {},
          };
        },
        announceGone: (path, why) => void told.push(`${path} ${why}`),
        log: () => {},
      }),
    );
    await fleet.sync();
    expect(fleet.folderStates()).toEqual({
      [ours]: { kind: "syncing" },
      [elsewhere]: { kind: "not-synced", reason: "not stamped for its channel" },
      [bare]: { kind: "not-synced", reason: "not stamped for its channel" },
      [gone]: { kind: "not-synced", reason: "its folder is not there" },
    });
    expect(told).toEqual([`${gone} missing`]);
    expect(opened).toHaveLength(1);
    expect(reports.reportsSnapshot().fleet[ours]).toEqual({ kind: "syncing" });

    await fleet.stopAll();
    expect(fleet.syncingPaths()).toEqual([]);
  });
});
