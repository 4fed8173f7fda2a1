import { afterEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "./appStore";
import { NOT_SYNCED_YET, SIGN_IN_FOR_CHANNEL } from "./channelSettings";
import { storeOnStandin, type StoreOnStandin } from "./testing/storeOnStandin";
import { NOT_SIGNED_IN, NO_NAME } from "./workspaceSettings";

let run: StoreOnStandin | undefined;
afterEach(async () => {
  await run?.stop();
  run = undefined;
});

/** Ada (owner of "Team", whose channel "Notes" is on screen and listed) and Bea, a member. */
async function team() {
  run = await storeOnStandin({}, ["bea@example.com"]);
  const { store, standin, orgId, vaultId, held } = run;
  standin.state.addMember(orgId, held[1].userId, "member");
  for (const account of held) account.organisations = [{ id: orgId, name: "Team" }];
  store.setState({
    authStatus: "signed-in",
    session: { ...held[0].session!, activeOrganizationId: orgId },
    organizations: [{ id: orgId, name: "Team" }],
    vaults: [{ id: vaultId, orgId, name: "Notes", orgName: "Team", access: "manage" }],
  });
  return run;
}
const listed = (r: StoreOnStandin) => r.store.getState().vaults[0];

describe("workspace settings against the stand-in", () => {
  it("renames the workspace and saves its theme into the active account's record", async () => {
    const { store, standin, orgId } = await team();
    await store.getState().renameWorkspace(orgId, "  Studio  ");
    await store.getState().saveWorkspaceTheme(orgId, { colour: "teal", accent: "coral" });
    expect(standin.state.orgs.get(orgId)!.name).toBe("Studio");
    expect(store.getState().organizations[0]).toMatchObject({ name: "Studio", colour: "teal", accent: "coral" });
  });

  it("puts another account's personal choice only into that account's list", async () => {
    const { store, orgId, held } = await team();
    await store.getState().savePersonalSettings(orgId, { colour: "amber" }, held[1].key);
    expect(held[1].organisations[0]).toMatchObject({ personal: { colour: "amber" } });
    expect(store.getState().organizations[0].personal).toBeUndefined();
  });

  it("saves the user's profile and shows it among the members' profiles", async () => {
    const { store, orgId, userId } = await team();
    await store.getState().saveMyProfile(orgId, { displayName: "Ada L.", jobTitle: "Engineer" });
    expect(store.getState().orgProfilesOrgId).toBe(orgId);
    expect((store.getState().orgProfiles as Record<string, unknown>)[userId]).toMatchObject({ displayName: "Ada L." });
    expect(store.getState().organizations[0].profile).toMatchObject({ jobTitle: "Engineer" });
  });

  it("passes on the server's refusal to a member who does not manage the workspace", async () => {
    const { store, orgId, held } = await team();
    (store.parts.accounts as unknown as { activate(key: string): void }).activate(held[1].key);
    await expect(store.getState().renameWorkspace(orgId, "Mine")).rejects.toThrow(/owner or an admin/);
  });
});

describe("channel settings against the stand-in", () => {
  it("locks and unlocks the channel's top level, and reads the lock back", async () => {
    const { store, standin, vaultId } = await team();
    await store.getState().setRootFrozen(true);
    expect([standin.state.vaults.get(vaultId)!.rootFrozen, store.getState().rootFrozen]).toEqual([true, true]);
    store.setState({ rootFrozen: false });
    await store.getState().refreshVaultSettings();
    expect(store.getState().rootFrozen).toBe(true);
    await store.getState().setRootFrozen(false);
    expect([standin.state.vaults.get(vaultId)!.rootFrozen, store.getState().rootFrozen]).toEqual([false, false]);
  });

  it("sets a glyph icon, an image icon and clears the icon of a listed channel, in the listing's own form", async () => {
    const r = await team();
    await r.store.getState().chooseVaultIcon(r.vaultId, "rocket", "forest");
    expect(listed(r).icon).toEqual({ glyph: "rocket", colour: "forest" });
    await r.store
      .getState()
      .uploadVaultIconImage(r.vaultId, new Blob([new Uint8Array([1, 2, 3])], { type: "image/png" }));
    expect(listed(r).icon).toEqual({ image: expect.stringMatching(/^\/api\/vaults\/.+\/icon\/image\?v=/) });
    await r.store.getState().clearVaultIconChoice(r.vaultId);
    expect(listed(r).icon).toBeNull();
  });

  it("keeps an AI choice made while an earlier read of the channel list was on its way", async () => {
    const r = await team();
    const stale = { vaults: [{ id: r.vaultId, aiAllowed: true, myAi: true, canManage: true }] };
    r.standin.faults.set("GET /api/vaults", { status: 200, body: stale, delayMs: 200, times: 1 });
    const reading = r.store.getState().refreshChannelAi(r.vaultId);
    await r.store.getState().setMyChannelAi(r.vaultId, false);
    await r.store.getState().setChannelAiAllowed(r.vaultId, false);
    await reading;
    expect([listed(r).myAi, listed(r).aiAllowed]).toEqual([false, false]);
    await r.store.getState().refreshChannelAi(r.vaultId);
    expect([listed(r).myAi, listed(r).aiAllowed, listed(r).canManage]).toEqual([false, false, true]);
  });
});

describe("refusals", () => {
  const signedOut = createAppStore();
  it.each([
    ["renameWorkspace", ["o1", "New"], NOT_SIGNED_IN],
    ["renameWorkspace", ["o1", "   "], NO_NAME],
    ["saveWorkspaceTheme", ["o1", { colour: "teal" }], NOT_SIGNED_IN],
    ["savePersonalSettings", ["o1", { colour: "teal" }], NOT_SIGNED_IN],
    ["saveMyProfile", ["o1", { displayName: "A" }], NOT_SIGNED_IN],
    ["chooseVaultIcon", ["v1", "rocket", "forest"], SIGN_IN_FOR_CHANNEL],
    ["clearVaultIconChoice", ["v1"], SIGN_IN_FOR_CHANNEL],
    ["setChannelAiAllowed", ["v1", true], SIGN_IN_FOR_CHANNEL],
    ["setMyChannelAi", ["v1", true], SIGN_IN_FOR_CHANNEL],
    ["setRootFrozen", [true], NOT_SYNCED_YET],
  ] as const)("%s(%j) refuses: %s", async (action, args, text) => {
    const call = signedOut.getState()[action] as (...a: unknown[]) => Promise<unknown>;
    await expect(call(...args)).rejects.toThrow(text);
  });

  it("without a channel id or sync the top level reads as not locked", async () => {
    const store = createAppStore();
    store.setState({ rootFrozen: true });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await store.getState().refreshVaultSettings();
    expect(store.getState().rootFrozen).toBe(false);
  });
});
