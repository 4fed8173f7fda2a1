// @vitest-environment node
// A press on a channel tile while signed out, through the store on a real `tavlen --serve` with
// the stand-in as the sync server: the channel asked for opens once the sign-in succeeds (here it
// is not on this computer, so its download is offered), and a sign-in whose prompt was closed
// first lands as any other.
import { describe, expect, it, vi } from "vitest";
import type { createAppStore } from "../../store/appStore";
import { hostAndStandin, storeSignedInAs } from "../../store/testing/hostAndStandin";
import { openChannelTile } from "./tileOpening";

const world = hostAndStandin();
let people = 0;

/** Ada signed in with "Notes" of her workspace on screen, "Plans" not downloaded, then her session ends. */
async function signedOutOverNotes() {
  const { standin } = world;
  const n = ++people;
  const ada = standin.state.addUser({ email: `ada${n}@example.test`, password: "pw", name: "Ada" });
  const org = standin.state.addOrg({ name: `Ada's ${n}`, ownerId: ada.id });
  const notes = standin.state.addVault({ organizationId: org.id, name: "Notes" });
  const plans = standin.state.addVault({ organizationId: org.id, name: "Plans" });
  const { store, enabled, accounts, keys } = await storeSignedInAs(world, [ada.email]);
  const [key] = keys;

  await store.getState().setActiveOrganization(org.id, { vaultId: notes.id });
  await store.getState().confirmWorkspaceFolder();
  store.getState().toggleChannel(plans.id);
  await store.getState().downloadChannels();
  await vi.waitFor(() => expect(store.getState().vault?.name).toBe("Notes"), { timeout: 10_000 });
  const folder = store.getState().vault!.path;

  standin.state.expireSession(accounts.activeAccount()!.client.getToken()!);
  store.getState().handleSessionExpired(key);
  expect(store.getState()).toMatchObject({ authStatus: "signed-out", vault: { path: folder } });
  return { store, enabled, ada, org, notes, plans, folder };
}

const offered = (store: ReturnType<typeof createAppStore>) =>
  (store.getState().pendingChannelDownload?.channels ?? []).filter((c) => c.ticked).map((c) => c.vaultId);

describe("a channel tile pressed while signed out", { timeout: 60_000 }, () => {
  it("asks for a sign-in and offers that channel once it succeeds", async () => {
    const { store, ada, org, plans } = await signedOutOverNotes();
    await openChannelTile(store.getState(), plans.id);
    expect(store.getState()).toMatchObject({
      authPrompt: "sign-in",
      signInTarget: { orgId: org.id, vaultId: plans.id },
    });

    await store.getState().signIn(ada.email, "pw");
    await vi.waitFor(() => expect(offered(store)).toEqual([plans.id]), { timeout: 10_000 });
    expect(store.getState()).toMatchObject({ authStatus: "signed-in", authPrompt: null, signInTarget: null });
  });

  it("forgets the channel when the sign-in prompt is closed", async () => {
    const { store, enabled, ada, plans, folder } = await signedOutOverNotes();
    await openChannelTile(store.getState(), plans.id);
    store.getState().setAuthPrompt(null);
    expect(store.getState().signInTarget).toBeNull();

    const before = enabled.length;
    await store.getState().signIn(ada.email, "pw");
    // The landing turns sync on again for the channel on screen, and nothing else is offered.
    await vi.waitFor(() => expect(enabled.length).toBeGreaterThan(before), { timeout: 10_000 });
    expect(new Set(enabled.slice(before).map((e) => e.path))).toEqual(new Set([folder]));
    expect(store.getState().vault?.path).toBe(folder);
    expect(store.getState().pendingChannelDownload).toBeNull();
    expect(store.getState().pendingVaultFolder).toBeNull();
  });
});
