// @vitest-environment node
import { describe, expect, it } from "vitest";
import { channelChoices, keptWorkspaceOf, readKeptWorkspaces, releaseRule, workspaceChoices } from "./settingsPickers";

const home = {
  name: "Home",
  path: "/h/Home/",
  channels: [
    { name: "Diary", path: "/h/Home/Diary" },
    { name: "Recipes", path: "/h/Home/Recipes" },
  ],
};
const moved = { name: "Moved", path: "/h/Moved", channels: [{ name: "Old", path: "/h/Moved/Old" }] };

describe("the settings pickers", () => {
  it("reads the kept-here workspaces and releases those whose channels all sync now", () => {
    const read = readKeptWorkspaces([
      home,
      moved,
      { ...moved, path: "/h/Busy", syncingTo: { orgId: "o" } },
      { path: 5 },
      null,
    ]);
    expect(read.map((w) => w.path)).toEqual(["/h/Home/", "/h/Moved", "/h/Busy"]);
    const split = releaseRule(read, ["/h/Moved/Old/", "/h/Home/Diary"], true);
    expect(split.released.map((w) => w.path)).toEqual(["/h/Moved"]);
    expect(
      split.listed.map((w) => w.path),
      "a workspace still syncing is kept",
    ).toEqual(["/h/Home/", "/h/Busy"]);
    expect(releaseRule(read, ["/h/Moved/Old"], false).released).toEqual([]);
    expect(keptWorkspaceOf(read, "/h/Home/Recipes/")?.name).toBe("Home");
    expect(keptWorkspaceOf(read, "/h/Elsewhere")).toBeNull();
  });

  it("offers each live account's workspaces, then the kept-here ones, marking the current one", () => {
    const accounts = [
      {
        key: "a",
        email: "ada@x.test",
        status: "signed-in",
        organisations: [
          { id: "o1", name: "Team", personal: { name: "My team" } },
          { id: "o2", name: "Club" },
        ],
      },
      { key: "b", email: "bo@x.test", status: "signed-in", organisations: [{ id: "o1", name: "Team" }] },
      { key: "c", email: "cy@x.test", status: "expired", organisations: [{ id: "o3", name: "Gone" }] },
    ];
    const choices = workspaceChoices({ accounts, activeKey: "a", currentOrgId: "o1", kept: [home], currentKept: null });
    expect(choices.map((c) => [c.id, c.label, c.sub, c.current])).toEqual([
      ["a#o1", "My team", "ada@x.test", true],
      ["a#o2", "Club", "ada@x.test", false],
      ["b#o1", "Team", "bo@x.test", false],
      ["/h/Home/", "Home", "Kept on this computer", false],
    ]);
    expect(choices[3].target).toEqual({ kind: "kept-workspace", firstChannel: "/h/Home/Diary" });
    const inKept = workspaceChoices({
      accounts,
      activeKey: "a",
      currentOrgId: "o1",
      kept: [home],
      currentKept: { ...home, path: "/h/Home" },
    });
    expect(inKept.filter((c) => c.current).map((c) => c.id)).toEqual(["/h/Home/"]);
  });

  it("offers the kept-here workspace's channels, else the server workspace's channels with a folder here", () => {
    const listed = [
      { id: "v1", name: "Notes", orgId: "o1" },
      { id: "v2", name: "Plans", orgId: "o1" },
      { id: "v3", name: "Elsewhere", orgId: "o2" },
      { id: "v4", name: "Not here", orgId: "o1" },
    ];
    const base = {
      openPath: "/h/Home/Diary",
      workspace: { id: "o1", name: "Team" },
      listed,
      bound: { v1: "/h/N", v2: "/h/P", v3: "/h/E" },
      openChannelId: "v1",
    };
    expect(channelChoices({ ...base, currentKept: home }).map((c) => [c.label, c.sub, c.current])).toEqual([
      ["Diary", "Home", true],
      ["Recipes", "Home", false],
    ]);
    const server = channelChoices({ ...base, currentKept: null });
    expect(server.map((c) => [c.label, c.current])).toEqual([
      ["Notes", true],
      ["Plans", false],
    ]);
    expect(server[1].target).toEqual({ kind: "channel", orgId: "o1", vaultId: "v2" });
    expect(channelChoices({ ...base, currentKept: null, workspace: null })).toEqual([]);
  });
});
