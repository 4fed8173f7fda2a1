// The page's change streams as a set, and the checks for shared channels they and the timer ask
// for, on a store over the stand-in.
import { afterEach, describe, expect, test, vi } from "vitest";
import { currentNotices, dismissNotice } from "../bridge/notices";
import { onAccessChanged } from "../server/changeStream";
import { ChangeStreams, changeStreamsOf, streamAccountsOf, type StreamAccount } from "./changeStreams";
import { knownChannels } from "./knownChannels";
import { oneShared } from "./sharedChannels";
import { storeOnStandin, type StoreOnStandin } from "./testing/storeOnStandin";

let run: StoreOnStandin | undefined;
afterEach(async () => {
  await run?.stop();
  run = undefined;
  vi.useRealTimers();
  for (const n of currentNotices()) dismissNotice(n.id);
});

test("the set starts, keeps, restarts and stops streams by account and server, and reconnects only quiet ones", () => {
  let clock = 0;
  const opened: string[] = [];
  const stopped: string[] = [];
  const heard = new Map<string, () => void>();
  const streams = new ChangeStreams({
    onChange: () => {},
    now: () => clock,
    open: (o) => {
      const name = `${o.serverUrl()}#${opened.length}`;
      opened.push(name);
      heard.set(o.serverUrl(), () => o.onHeard?.());
      o.onState?.(true);
      return () => void stopped.push(name);
    },
  });
  const account = (key: string, serverUrl: string): StreamAccount => ({ key, serverUrl, token: () => "t" });
  streams.set([account("a", "s1"), account("b", "s2")]);
  streams.set([account("a", "s1"), account("b", "s3")]);
  expect([opened, stopped]).toEqual([["s1#0", "s2#1", "s3#2"], ["s2#1"]]);
  expect([streams.isUp("a"), streams.isUp("b"), streams.isUp(null)]).toEqual([true, true, false]);
  clock = 80_000;
  heard.get("s1")!();
  streams.reconnectAll();
  expect(opened.slice(3)).toEqual(["s3#3"]);
  streams.stopAll();
  expect(stopped).toEqual(["s2#1", "s3#2", "s1#0", "s3#3"]);
  expect(streams.isUp("a")).toBe(false);
});

describe("checks for shared channels", () => {
  async function signedIn() {
    run = await storeOnStandin({}, ["bea@example.com"]);
    const { store, held } = run;
    store.setState({ authStatus: "signed-in", session: held[0]!.session });
    await store.getState().refreshVault();
    return run;
  }
  const vaultLists = (r: StoreOnStandin) =>
    r.standin.requests.filter((q) => q.method === "GET" && q.path === "/api/vaults").length;

  test("a check lists a channel shared since and announces it; one that left the listing goes", async () => {
    const r = await signedIn();
    const later = r.standin.state.addVault({ organizationId: r.orgId, name: "Later" });
    await r.store.getState().checkForSharedVaults();
    expect(r.store.getState().vaults.map((v) => v.name)).toEqual(["Notes", "Later"]);
    expect(currentNotices().map((n) => n.text)).toEqual([oneShared("Later", "Team")]);
    r.standin.state.vaults.get(later.id)!.access.clear();
    await r.store.getState().checkForSharedVaults();
    expect(r.store.getState().vaults.map((v) => v.name)).toEqual(["Notes"]);
    expect(currentNotices()).toHaveLength(1);
  });

  test("requests during a refresh run one check after it; signed out, none", async () => {
    const r = await signedIn();
    const before = vaultLists(r);
    const refresh = r.store.getState().refreshVault();
    void r.store.getState().requestSharedVaultCheck();
    void r.store.getState().requestSharedVaultCheck();
    await refresh;
    await vi.waitFor(() => expect(vaultLists(r)).toBe(before + 2));
    await new Promise((done) => setTimeout(done, 200));
    expect(vaultLists(r)).toBe(before + 2);
    r.store.setState({ authStatus: "signed-out" });
    await r.store.getState().requestSharedVaultCheck();
    expect(vaultLists(r)).toBe(before + 2);
  });

  test("another account's change reads its channels into its known list", async () => {
    const r = await signedIn();
    const bea = r.held[1]!;
    const org = r.standin.state.addOrg({ name: "Birch", ownerId: bea.userId });
    r.standin.state.addVault({ organizationId: org.id, name: "Ledger" });
    await r.store.getState().refreshAccount(bea.key);
    expect(knownChannels(bea.serverUrl, bea.userId).map((c) => c.name)).toEqual(["Ledger"]);
    expect(r.store.getState().vaults.map((v) => v.name)).toEqual(["Notes"]);
  });
});

test("an access change on an account's stream tells the listeners, checks the account on screen and reads another one again", async () => {
  run = await storeOnStandin({}, ["bea@example.com"]);
  const { store, held, standin, orgId } = run;
  store.setState({ authStatus: "signed-in", session: held[0]!.session, activeAccountKey: held[0]!.key });
  await store.getState().refreshVault();
  const heard: string[] = [];
  const off = onAccessChanged((key) => heard.push(key));
  const streams = changeStreamsOf(store);
  expect(changeStreamsOf(store)).toBe(streams);
  streams.set(streamAccountsOf(store));
  try {
    await vi.waitFor(() => expect(standin.changes.count()).toBe(2));
    const bea = held[1]!;
    const birch = standin.state.addOrg({ name: "Birch", ownerId: bea.userId });
    standin.state.addVault({ organizationId: birch.id, name: "Ledger" });
    standin.changes.send(bea.userId, "access");
    await vi.waitFor(() => expect(knownChannels(bea.serverUrl, bea.userId).map((c) => c.name)).toEqual(["Ledger"]));
    standin.state.addVault({ organizationId: orgId, name: "Later" });
    standin.changes.send(held[0]!.userId, "access");
    await vi.waitFor(() => expect(store.getState().vaults.map((v) => v.name)).toEqual(["Notes", "Later"]));
    expect(heard).toEqual([bea.key, held[0]!.key]);
    expect(streams.isUp(held[0]!.key)).toBe(true);
  } finally {
    streams.stopAll();
    off();
  }
});
