// @vitest-environment node
// Syncing a workspace kept on this computer, against the stand-in with a fake host: when it stops
// before anything is made, which workspace it syncs to, and how a run that left channels ends.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memoryStorage } from "../server/testing/memoryStorage";
import type { BringInRow } from "./bringInState";
import { storeOnStandin, type StoreOnStandin } from "./testing/storeOnStandin";
import { channelHost } from "./testing/testHost";

let s: StoreOnStandin;
let host: ReturnType<typeof channelHost>;
let uninstall: () => void;
let listed: unknown[];
let rows: (from: string) => Partial<BringInRow>;

const family = (extra: object = {}) => ({
  name: "Family",
  path: "/kept/Family",
  channels: [{ name: "Recipes", path: "/kept/Family/Recipes" }],
  ...extra,
});

beforeEach(async () => {
  vi.stubGlobal("localStorage", memoryStorage());
  s = await storeOnStandin();
  host = channelHost();
  uninstall = host.install();
  listed = [family()];
  rows = () => ({ state: "done" });
  host.answer("list_local_workspaces", () => listed);
  for (const name of ["mark_local_workspace_syncing", "clear_local_workspace_syncing", "release_local_workspace"])
    host.answer(name, () => true);
  host.answer("set_workspace_folder", () => true);
  s.store.setState({
    authStatus: "signed-in",
    organizations: [{ id: s.orgId, name: "Team" }],
    bringFoldersIn: async (_org, plan) => plan.channels.map((c) => ({ from: c.from, ...rows(c.from) }) as BringInRow),
  });
});
afterEach(async () => {
  uninstall();
  await s.stop();
  vi.unstubAllGlobals();
});

const called = (name: string) => host.calls.filter((c) => c.name === name).map((c) => c.body);

describe("syncing a local workspace", () => {
  it.each([
    ["nobody is signed in", () => s.store.setState({ authStatus: "signed-out" }), "sign-in", null],
    [
      "it is not there",
      () => (listed = []),
      "failed",
      "Family is not there, or its folder could not be read. Check the disk is connected, then try again.",
    ],
    [
      "it has no channel",
      () => (listed = [family({ channels: [] })]),
      "failed",
      "Family has no channel to sync. Add a channel to it, then try again.",
    ],
  ])("stops before anything is made when %s", async (_, setup, step, message) => {
    setup();
    const orgs = s.standin.state.orgs.size;
    const answer = await s.store.getState().syncLocalWorkspace("/kept/Family");
    expect(answer).toMatchObject({ step, message });
    expect(s.standin.state.orgs.size).toBe(orgs);
    expect(s.store.getState().localWorkspaceSyncs["/kept/Family"]?.step).toBe(step);
  });

  it("syncs to the workspace it is marked for, and makes one of its name when that one is gone", async () => {
    listed = [family({ syncingTo: { server: s.standin.url, orgId: s.orgId } })];
    expect(await s.store.getState().syncLocalWorkspace("/kept/Family")).toMatchObject({ step: "done" });
    expect(called("mark_local_workspace_syncing")).toEqual([]);
    expect(called("release_local_workspace")).toEqual([{ workspace: "/kept/Family" }]);

    listed = [family({ syncingTo: { server: s.standin.url, orgId: "org_gone" } })];
    await s.store.getState().syncLocalWorkspace("/kept/Family");
    expect(called("clear_local_workspace_syncing")).toEqual([{ workspace: "/kept/Family" }]);
    const made = [...s.standin.state.orgs.values()].find((o) => o.name === "Family")!;
    expect(called("mark_local_workspace_syncing")).toEqual([
      { workspace: "/kept/Family", server: s.standin.url, orgId: made.id },
    ]);
  });

  it("ends partly while a channel is left, and done once every channel is synced", async () => {
    rows = () => ({ state: "failed", why: "It did not finish." });
    const partly = await s.store.getState().syncLocalWorkspace("/kept/Family");
    expect(partly).toMatchObject({ step: "partly", rows: [{ state: "failed" }] });
    expect(called("release_local_workspace")).toEqual([]);

    const orgId = [...s.standin.state.orgs.values()].find((o) => o.name === "Family")!.id;
    let reads = 0;
    host.answer("list_local_workspaces", () =>
      reads++ === 0
        ? [family({ syncingTo: { server: s.standin.url, orgId } })]
        : [family({ channels: [], syncingTo: { server: s.standin.url, orgId }, syncedChannels: 1 })],
    );
    s.store.setState({ organizations: [...s.store.getState().organizations, { id: orgId, name: "Family" }] });
    const done = await s.store.getState().syncLocalWorkspace("/kept/Family");
    expect(done).toMatchObject({ step: "done", rows: [{ state: "done", why: null }] });
    expect(called("release_local_workspace")).toEqual([{ workspace: "/kept/Family" }]);
  });
});
