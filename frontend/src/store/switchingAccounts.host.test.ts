// @vitest-environment node
// Switching between two accounts signed in on this computer, through the store on a real
// `tavlen --serve` with the stand-in as the sync server: the real account manager (credentials
// in memory) and a screen sync double that primes at once.
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";
import * as commands from "../native/commands";
import { createAppStore } from "./appStore";
import { hostAndStandin, storeSignedInAs } from "./testing/hostAndStandin";

const world = hostAndStandin();

let people = 0;

/**
 * Ada and Bo, each with a workspace and a channel of their own, both signed in here with Ada on
 * screen; the store has started as the page starts it.
 */
async function twoAccounts() {
  const { standin } = world;
  const n = ++people;
  const ada = standin.state.addUser({ email: `ada${n}@example.test`, password: "pw", name: "Ada" });
  const bo = standin.state.addUser({ email: `bo${n}@example.test`, password: "pw", name: "Bo" });
  const adaOrg = { name: `Ada's ${n}`, ...standin.state.addOrg({ name: `Ada's ${n}`, ownerId: ada.id }) };
  const adaChannel = standin.state.addVault({ organizationId: adaOrg.id, name: "Notes" });
  const boOrg = { name: `Bo's ${n}`, ...standin.state.addOrg({ name: `Bo's ${n}`, ownerId: bo.id }) };
  const boChannel = standin.state.addVault({ organizationId: boOrg.id, name: "Plans" });
  const { store, sync, enabled, accounts, keys } = await storeSignedInAs(world, [ada.email, bo.email]);
  const [adaKey, boKey] = keys;
  expect(store.getState().activeAccountKey).toBe(adaKey);
  return { store, sync, enabled, accounts, ada, bo, adaKey, boKey, adaOrg, boOrg, adaChannel, boChannel };
}

/** Takes the proposed workspace folder and downloads the offered channel; answers the channel's folder. */
async function takeOffer(store: ReturnType<typeof createAppStore>) {
  const proposed = store.getState().pendingWorkspaceFolder!.proposed;
  await store.getState().confirmWorkspaceFolder();
  const folder = store.getState().pendingChannelDownload!.channels[0].path;
  await store.getState().downloadChannels();
  await vi.waitFor(() => expect(store.getState().vault?.path).toBe(folder), { timeout: 10_000 });
  await vi.waitFor(() => expect(store.getState().syncEnabled).toBe(true), { timeout: 10_000 });
  return { proposed, folder };
}

describe("switching accounts", { timeout: 60_000 }, () => {
  it("closes the first account's channel and lands in the other's workspace, and back", async () => {
    const { store, sync, enabled, adaKey, boKey, adaOrg, boOrg, adaChannel, boChannel, bo } = await twoAccounts();
    await store.getState().setActiveOrganization(adaOrg.id);
    const ada = await takeOffer(store);
    expect(ada.folder).toBe(join(world.host.home, adaOrg.name, "Notes"));
    store.setState({ openTabs: ["a.md"] });

    await store.getState().switchAccount(boKey);
    const state = store.getState();
    expect(state.activeAccountKey).toBe(boKey);
    expect(state.authStatus).toBe("signed-in");
    expect(state.session?.user.id).toBe(bo.id);
    expect(state.vault).toBeNull();
    expect(state.openTabs).toEqual([]);
    expect(state.syncEnabled).toBe(false);
    expect(sync.isEnabled()).toBe(false);
    expect(state.organizations.map((o) => o.id)).toEqual([boOrg.id]);
    expect(state.vaults.map((v) => v.id)).toEqual([boChannel.id]);
    expect(await commands.getLastVault()).toBeNull();
    // Bo's workspace has no folder here yet: its folder is asked for, in Bo's workspace.
    expect(state.pendingWorkspaceFolder?.proposed).toBe(join(world.host.home, boOrg.name));
    const boFolder = (await takeOffer(store)).folder;
    expect(enabled.at(-1)).toEqual({ vaultId: boChannel.id, path: boFolder });

    // Back to Ada, asking for her workspace: her channel's folder opens and syncs again.
    await store.getState().switchAccount(adaKey, { orgId: adaOrg.id });
    await vi.waitFor(() => expect(store.getState().vault?.path).toBe(ada.folder), { timeout: 10_000 });
    await vi.waitFor(() => expect(enabled.at(-1)).toEqual({ vaultId: adaChannel.id, path: ada.folder }), {
      timeout: 20_000,
    });
    expect(store.getState().session?.user.id).not.toBe(bo.id);
    expect(store.getState().organizations.map((o) => o.id)).toEqual([adaOrg.id]);
  });

  it("signing out the account on screen closes its channel, keeps its folder and switches to the other", async () => {
    const { store, adaKey, boKey, bo, adaOrg, boOrg } = await twoAccounts();
    await store.getState().setActiveOrganization(adaOrg.id);
    const ada = await takeOffer(store);

    await store.getState().signOut();
    const state = store.getState();
    expect(state.accounts.map((a) => a.key)).toEqual([boKey]);
    expect(state).toMatchObject({ activeAccountKey: boKey, authStatus: "signed-in", vault: null });
    expect(state.session?.user.id).toBe(bo.id);
    expect(state.organizations.map((o) => o.id)).toEqual([boOrg.id]);
    expect(state.accounts.some((a) => a.key === adaKey)).toBe(false);
    expect(await commands.folderExists(ada.folder)).toBe(true);
  });

  it("keeps the workspace list when landing is not asked for", async () => {
    const { store, boKey, boOrg } = await twoAccounts();
    await store.getState().switchAccount(boKey, { land: false });
    expect(store.getState().activeAccountKey).toBe(boKey);
    expect(store.getState().organizations.map((o) => o.id)).toEqual([boOrg.id]);
    expect(store.getState().pendingWorkspaceFolder).toBeNull();
    expect(store.getState().vault).toBeNull();
  });

  it("only opens the workspace for the account on screen, and does nothing for an unknown one", async () => {
    const { store, sync, accounts, adaKey, adaOrg, ada } = await twoAccounts();
    await store.getState().setActiveOrganization(adaOrg.id);
    const { folder } = await takeOffer(store);
    const before = store.getState();
    const activate = vi.spyOn(accounts, "activate");

    await store.getState().switchAccount(`${world.standin.url}|nobody`, { orgId: adaOrg.id });
    expect(store.getState()).toBe(before);

    await store.getState().closeLocalVault();
    await store.getState().switchAccount(adaKey, { orgId: adaOrg.id });
    await vi.waitFor(() => expect(store.getState().syncEnabled).toBe(true), { timeout: 20_000 });
    expect(store.getState().vault?.path).toBe(folder);
    expect(store.getState().session?.user.id).toBe(ada.id);
    expect(store.getState().organizations).toEqual(before.organizations);
    expect(sync.isEnabled()).toBe(true);
    expect(activate).not.toHaveBeenCalled();
  });

  it("opens the sign-in prompt with the e-mail of an account whose session ended", async () => {
    const { store, accounts, boKey, bo } = await twoAccounts();
    world.standin.state.expireSession(
      accounts
        .accounts()
        .find((a) => a.key === boKey)!
        .client.getToken()!,
    );
    await store.getState().switchAccount(boKey);
    const state = store.getState();
    expect(state.activeAccountKey).toBe(boKey);
    expect(state.authStatus).toBe("signed-out");
    expect(state.session).toBeNull();
    expect(state.authPrompt).toBe("sign-in");
    expect(state.signInHint).toBe(bo.email);
    expect(state.organizations).toEqual([]);
    expect(state.vault).toBeNull();
  });
});
