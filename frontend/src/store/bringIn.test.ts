// @vitest-environment node
// The bring-in run's rows against the stand-in, with a fake host for the native steps: each way a
// row can stop, what it says, what the user may do next, and what is left as it was.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentNotices } from "../bridge/notices";
import { memoryStorage } from "../server/testing/memoryStorage";
import type { BringInHow, BringInPlan } from "./bringInState";
import { OfflineBeforeMove } from "./bringIn";
import { storeOnStandin, type StoreOnStandin } from "./testing/storeOnStandin";
import { channelHost } from "./testing/testHost";

let s: StoreOnStandin;
let host: ReturnType<typeof channelHost>;
let uninstall: () => void;
let made: string[];

beforeEach(async () => {
  vi.stubGlobal("localStorage", memoryStorage());
  s = await storeOnStandin();
  host = channelHost();
  uninstall = host.install();
  host.answer("get_workspace_folder", () => "/ws");
  host.answer("copy_size", () => 100);
  host.answer("free_space", () => 1_000);
  host.answer("bring_in_arrive", () => "moved");
  made = [];
  s.store.setState({
    authStatus: "signed-in",
    organizations: [{ id: s.orgId, name: "Team" }],
    createVaultFromChoice: async (choice) => {
      made.push(choice.place.path);
      const vault = s.standin.state.addVault({ organizationId: s.orgId, name: choice.name });
      return { vaultId: vault.id, note: null };
    },
  });
});
afterEach(async () => {
  uninstall();
  await s.stop();
  vi.unstubAllGlobals();
});

const plan = (how: BringInHow, extra: Partial<BringInPlan> = {}): BringInPlan => ({
  channels: [{ name: "Notes", from: "/outside/Notes", to: "/ws/Notes", how: { kind: how }, bytes: 100 }],
  refused: [],
  sharing: "only-me",
  ...extra,
});
const arrivals = () => host.calls.filter((c) => c.name === "bring_in_arrive").length;

describe("a bring-in row", () => {
  it.each([
    {
      case: "a copy with too little space at the target",
      how: "copied" as const,
      setup: () => host.answer("free_space", () => 10),
      row: {
        state: "no-space",
        why: "There is not enough space on this computer.",
        actions: ["try-again", "leave-it-out"],
      },
      arrived: 0,
    },
    {
      case: "a copy one file of which could not be copied",
      how: "copied" as const,
      setup: () =>
        host.answer("bring_in_arrive", () => {
          throw { message: "Couldn't copy the folder: a.pdf: locked", file: "a.pdf", why: "locked" };
        }),
      row: { state: "failed", file: "a.pdf", why: "locked", actions: ["try-again", "leave-file-out"] },
      arrived: 1,
    },
    {
      case: "a copy whose failure names its file only in the message",
      how: "copied" as const,
      setup: () =>
        host.answer("bring_in_arrive", () => {
          throw "Couldn't copy the folder: b.md: denied";
        }),
      row: { state: "failed", file: "b.md", why: "denied", actions: ["try-again", "leave-file-out"] },
      arrived: 1,
    },
    {
      case: "a move the host refuses",
      how: "moves" as const,
      setup: () =>
        host.answer("bring_in_arrive", () => {
          throw { message: "Couldn't move the folder: it is busy" };
        }),
      row: { state: "failed", file: null, why: "Couldn't move the folder: it is busy", actions: ["try-again"] },
      arrived: 1,
    },
    {
      case: "a move the host made a copy",
      how: "moves" as const,
      setup: () => host.answer("bring_in_arrive", () => "copied"),
      row: { state: "done", note: "Copied in, not moved: the original is still where it was.", to: "/ws/Notes" },
      arrived: 1,
    },
    {
      case: "a folder already in the workspace's folder",
      how: "moves" as const,
      setup: () => host.answer("bring_in_arrive", () => "stays"),
      row: { state: "done", note: "It was already in the workspace's folder.", to: "/outside/Notes" },
      arrived: 1,
    },
  ])("$case", async ({ how, setup, row, arrived }) => {
    setup();
    const [result] = await s.store.getState().bringFoldersIn(s.orgId, plan(how));
    expect(result).toMatchObject(row);
    expect(arrivals()).toBe(arrived);
    expect(made.length).toBe(row.state === "done" ? 1 : 0);
    expect(s.store.getState().bringIn).toMatchObject({ running: false, rows: [result] });
  });

  it("a file that could not be copied is left behind on the second try, and the row says so", async () => {
    host.answer("bring_in_arrive", (a) => {
      if (!(a.leftOut as string[] | undefined)?.includes("a.pdf"))
        throw { message: "Couldn't copy the folder: a.pdf: locked", file: "a.pdf", why: "locked" };
      return "copied";
    });
    await s.store.getState().bringFoldersIn(s.orgId, plan("copied"));
    const again = await s.store.getState().retryBringInRow("/outside/Notes", { leaveFileOut: "a.pdf" });
    expect(again).toMatchObject({
      state: "done",
      leftOut: ["a.pdf"],
      note: "Left out: a.pdf. It is still in the original folder.",
    });
    expect(made).toEqual(["/ws/Notes"]);
  });

  it("a channel that cannot be made waits while offline, and fails with the reason otherwise", async () => {
    s.store.setState({
      createVaultFromChoice: async () => {
        throw new Error("Notes was not made: the server said no");
      },
    });
    const [online] = await s.store.getState().bringFoldersIn(s.orgId, plan("moves"));
    // Moved but never uploaded: it may still go back.
    expect(online).toMatchObject({ state: "failed", why: "Notes was not made: the server said no", canMoveBack: true });
    let healthy = true;
    s.standin.faults.set("GET /health", { status: 503, match: () => !healthy });
    s.store.setState({
      createVaultFromChoice: async () => {
        healthy = false;
        throw new Error("offline");
      },
    });
    const [waiting] = await s.store.getState().bringFoldersIn(s.orgId, plan("moves"));
    expect(waiting).toMatchObject({ state: "waiting", actions: [] });
  });

  it("a moved folder whose channel was not made goes on from its upload when tried again, or back where it was", async () => {
    let makes = 0;
    s.store.setState({
      createVaultFromChoice: async () => {
        if (makes++ === 0) throw new Error("Notes was not made: the server said no");
        return { vaultId: "v_made", note: null };
      },
    });
    await s.store.getState().bringFoldersIn(s.orgId, plan("moves"));
    expect(await s.store.getState().retryBringInRow("/outside/Notes")).toMatchObject({ state: "done", id: "v_made" });
    expect(arrivals()).toBe(1);

    makes = 0;
    host.answer("bring_in_move_back", () => true);
    await s.store.getState().bringFoldersIn(s.orgId, plan("moves"));
    await s.store.getState().moveBackBringInRow("/outside/Notes");
    expect(host.calls.filter((c) => c.name === "bring_in_move_back").map((c) => c.body)).toEqual([
      { from: "/outside/Notes", to: "/ws/Notes" },
    ]);
    expect(s.store.getState().bringIn?.rows).toEqual([]);
  });

  it("a moved folder that became a channel's folder before its make failed is not moved back", async () => {
    s.store.setState({
      createVaultFromChoice: async () => {
        localStorage.setItem("context.vaultFolders", JSON.stringify({ v_half: "/ws/Notes" }));
        throw new Error("Notes was not made: the server said no");
      },
    });
    host.answer("bring_in_move_back", () => true);
    const [row] = await s.store.getState().bringFoldersIn(s.orgId, plan("moves"));
    expect(row).toMatchObject({ state: "failed", canMoveBack: true });
    await expect(s.store.getState().moveBackBringInRow("/outside/Notes")).rejects.toThrow(
      "That folder can no longer be moved back.",
    );
    expect(host.calls.some((c) => c.name === "bring_in_move_back")).toBe(false);
    expect(s.store.getState().bringIn?.rows).toHaveLength(1);
  });

  it("a move can be taken back only until the first upload", async () => {
    const seen: boolean[] = [];
    s.store.subscribe((state) => {
      const row = state.bringIn?.rows[0];
      if (row?.state === "uploading") seen.push(row.canMoveBack);
    });
    const [row] = await s.store.getState().bringFoldersIn(s.orgId, plan("moves"));
    expect(seen[0]).toBe(true);
    expect(row!.canMoveBack).toBe(false);
  });
});

describe("a bring-in run", () => {
  it.each([
    ["no workspace", () => "", plan("moves"), "Choose a workspace first."],
    [
      "nobody signed in",
      () => (s.store.setState({ authStatus: "signed-out" }), s.orgId),
      plan("moves"),
      "Sign in first, then bring the folders in.",
    ],
  ])("refuses with %s before anything moves", async (_, org, p, message) => {
    await expect(s.store.getState().bringFoldersIn(org(), p)).rejects.toThrow(message);
    expect(arrivals()).toBe(0);
  });

  it("refuses a left-out file of a folder that is not copied, and an offline server, before anything moves", async () => {
    await expect(
      s.store.getState().bringFoldersIn(s.orgId, plan("moves"), { "/outside/Notes": ["a.pdf"] }),
    ).rejects.toThrow("A file can be left out only when its folder is copied in, and Notes is not. Nothing was moved.");
    s.standin.faults.set("GET /health", { status: 503 });
    await expect(s.store.getState().bringFoldersIn(s.orgId, plan("moves"))).rejects.toBeInstanceOf(OfflineBeforeMove);
    expect(arrivals()).toBe(0);
    expect(s.store.getState().bringIn).toBeNull();
  });

  it("shares new channels with everyone when asked, lists refused folders, and says when sharing failed", async () => {
    const refused = [{ name: "Bin", from: "/outside/Bin", why: "It is the Bin." }];
    const rows = await s.store.getState().bringFoldersIn(s.orgId, plan("moves", { sharing: "everyone", refused }));
    expect(rows.map((r) => [r.name, r.state, r.why])).toEqual([
      ["Notes", "done", null],
      ["Bin", "refused", "It is the Bin."],
    ]);
    const vault = s.standin.state.vaults.get(rows[0]!.id!) as unknown as { teamAccess?: string };
    expect(vault.teamAccess).toBe("open");
    s.standin.faults.set("*", { status: 500, match: (r: { path: string }) => r.path.endsWith("/team-access") });
    await s.store.getState().bringFoldersIn(s.orgId, plan("moves", { sharing: "everyone" }));
    expect(
      currentNotices().some((n) => n.text.startsWith("Notes is made, but could not be shared with everyone:")),
    ).toBe(true);
  });
});
