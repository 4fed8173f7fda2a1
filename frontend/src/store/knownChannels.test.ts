// The known-channel list: rail order and icons when stored, and what forgetting an account removes.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeHost } from "../native/testing/fakeHost";
import type { ListedVault } from "./appStateTypes";
import { writeServerMap } from "./folderRecords";
import { forgetAccountRecords, knownChannels, knownChannelsKey, storeKnownChannels } from "./knownChannels";

const SERVER = "https://sync.example/";
const channel = (id: string, orgId: string, icon?: unknown): ListedVault => ({
  id,
  orgId,
  name: `Channel ${id}`,
  orgName: `Org ${orgId}`,
  access: "edit",
  icon,
});

let uninstall: (() => void) | undefined;
beforeEach(() => localStorage.clear());
afterEach(() => uninstall?.());

describe("the known-channel list", () => {
  it("keeps the channels in the workspaces' rail order, with glyph icons only", () => {
    const workspaces = [
      { id: "later", joinedAt: "2024-05-01T00:00:00Z" },
      { id: "none" },
      { id: "second", position: 2 },
      { id: "earlier", joinedAt: "2023-01-01T00:00:00Z" },
      { id: "first", position: 1 },
    ];
    storeKnownChannels(
      SERVER,
      "u1",
      [
        channel("a", "none"),
        channel("b", "later", { image: "/api/vaults/b/icon/image?v=ab" }),
        channel("c", "first", { glyph: "leaf", colour: "forest" }),
        channel("d", "earlier"),
        channel("e", "second", { glyph: "leaf" }),
        channel("f", "unknown"),
        channel("g", "first"),
      ],
      workspaces,
    );
    const known = knownChannels(SERVER, "u1");
    expect(known.map((k) => k.id)).toEqual(["c", "g", "e", "d", "b", "a", "f"]);
    expect(known.map((k) => k.icon)).toEqual([{ glyph: "leaf", colour: "forest" }, null, null, null, null, null, null]);
    expect(localStorage.getItem("context.knownSyncedVaults:https://sync.example|u1")).not.toBeNull();
    expect(knownChannels(SERVER, "u2")).toEqual([]);
  });

  it("forgetting an account takes its folders off the recents and removes its lists, and nobody else's", async () => {
    const host = new FakeHost();
    host.answer("remove_recent_vault", () => null);
    uninstall = host.install();
    storeKnownChannels(SERVER, "u1", [channel("a", "o1"), channel("b", "o2")], []);
    storeKnownChannels(SERVER, "u2", [channel("z", "o9")], []);
    writeServerMap("context.vaultFolders", SERVER, { a: "/home/ada/A", z: "/home/ada/Z" });
    writeServerMap("context.orgVaults", SERVER, { o2: "/home/ada/Old" });
    localStorage.setItem("context.knownVaults", "[]");
    localStorage.setItem("context.knownVaults:https://sync.example", "[]");
    await forgetAccountRecords(SERVER, "u1");
    expect(host.calls.filter((c) => c.name === "remove_recent_vault").map((c) => c.body)).toEqual([
      { path: "/home/ada/A" },
      { path: "/home/ada/Old" },
    ]);
    expect(localStorage.getItem(knownChannelsKey(SERVER, "u1"))).toBeNull();
    expect(localStorage.getItem("context.knownVaults")).toBeNull();
    expect(localStorage.getItem("context.knownVaults:https://sync.example")).toBeNull();
    expect(knownChannels(SERVER, "u2").map((k) => k.id)).toEqual(["z"]);
  });
});
