// @vitest-environment node
// The rail's and column's saved order and the channel's locks, against the stand-in server.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import { signIn } from "../server/endpoints";
import { ServerClient } from "../server/serverClient";
import { initialState } from "./appState";
import type { AppState } from "./appStateTypes";
import { lockActions } from "./locks";
import { currentNotices, dismissNotice } from "../bridge/notices";
import { latestSaveSender, railOrderActions } from "./railOrder";

let standin: Standin;
let client: ServerClient;
let userId: string;
let vaultId: string;

beforeAll(async () => {
  standin = await startStandin();
  const ada = standin.state.addUser({ email: "ada@example.test", password: "pw" });
  userId = ada.id;
  const org = standin.state.addOrg({ name: "Lab", ownerId: ada.id });
  vaultId = standin.state.addVault({ organizationId: org.id, name: "Notes" }).id;
  client = new ServerClient({ baseUrl: standin.url });
  await signIn(client, { email: "ada@example.test", password: "pw" });
});
afterAll(() => standin.stop());
afterEach(() => {
  for (const n of currentNotices()) dismissNotice(n.id);
  standin.faults.clear();
});

function stateHolder(over: Partial<AppState> = {}) {
  let state = { ...initialState(), ...over };
  return {
    get: () => state,
    set: (p: Partial<AppState> | ((s: AppState) => Partial<AppState>)) =>
      (state = { ...state, ...(typeof p === "function" ? p(state) : p) }),
  };
}

describe("saving the order", () => {
  it("runs one save per key at a time, the latest waiting one replacing the others", async () => {
    const send = latestSaveSender();
    const ran: string[] = [];
    let release!: () => void;
    const first = send("k", () => new Promise<void>((done) => (release = () => (ran.push("first"), done()))));
    const second = send("k", async () => void ran.push("second"));
    const third = send("k", async () => void ran.push("third"));
    const other = send("other", async () => void ran.push("other key"));
    await other;
    release();
    await Promise.all([first, second, third]);
    expect(ran).toEqual(["other key", "first", "third"]);
  });

  it("shows a channel order at once and saves it; a failed save says the order is only here", async () => {
    const holder = stateHolder({
      vaults: [
        { id: "a", orgId: "o", name: "A", orgName: "Lab", access: "edit" },
        { id: "b", orgId: "o", name: "B", orgName: "Lab", access: "edit" },
      ],
    });
    const actions = railOrderActions({
      ...holder,
      accounts: () => [{ key: "k", client, active: true, signedIn: true }],
    });
    await actions.saveVaultOrder("o", ["b", "a"]);
    expect(holder.get().vaults.map((v) => [v.id, v.position])).toEqual([
      ["a", 1],
      ["b", 0],
    ]);
    expect(standin.state.railOrders!.get(userId)!.vaults).toEqual([
      { id: "b", position: 0 },
      { id: "a", position: 1 },
    ]);

    standin.faults.set("PUT /api/me/rail-order", { status: 500 });
    await actions.saveRailOrder([{ orgId: "o", accountKey: "k" }]);
    expect(currentNotices().map((n) => n.text)).toEqual([
      "The new order is shown here, but it could not be saved for your other computers.",
    ]);
  });
});

describe("the channel's locks", () => {
  it("locks for the workspace, reads the locks back and unlocks", async () => {
    standin.state.folders.set("f-1", { id: "f-1", vaultId, path: "F", name: "F", parentId: null });
    const holder = stateHolder({ syncEnabled: true });
    const actions = lockActions({ ...holder, client: () => client, channelId: () => vaultId });
    await actions.createLock("folder", "f-1", null);
    const locks = holder.get().locks as { id: string; resourceId: string; principalType: string }[];
    expect(locks.map((l) => [l.resourceId, l.principalType])).toEqual([["f-1", "org"]]);
    await actions.removeLock(locks[0].id);
    expect(holder.get().locks).toEqual([]);
  });

  it("empties the locks when they can't be read", async () => {
    const holder = stateHolder({ syncEnabled: true, locks: [{ id: "old" }] });
    const actions = lockActions({ ...holder, client: () => client, channelId: () => vaultId });
    standin.faults.set("GET /api/shares", { status: 500 });
    await actions.refreshLocks();
    expect([holder.get().locks, holder.get().denies, holder.get().lifts]).toEqual([[], [], []]);
  });
});
