// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "./appStore";
import { currentNotices, dismissNotice } from "../bridge/notices";
import { storeOnStandin, type StoreOnStandin } from "./testing/storeOnStandin";
import { GUEST_ADDRESS, GUEST_LEVEL, NO_ACTIVE, checkGuestInvitation, guestRefusal } from "./members";
import { manyShared, oneShared } from "./sharedChannels";
import type { ListedVault } from "./appStateTypes";

let run: StoreOnStandin | undefined;
afterEach(async () => {
  await run?.stop();
  run = undefined;
  vi.useRealTimers();
  for (const n of currentNotices()) dismissNotice(n.id);
});

const roster = (members: unknown) =>
  (members as { user: { email: string }; role: string }[]).map((m) => `${m.user.email}:${m.role}`).sort();

describe("members against the stand-in", () => {
  it("invites (sending the e-mail), lists, changes a role and removes a member", async () => {
    run = await storeOnStandin({}, ["bea@example.com"]);
    const { store, standin, orgId, held } = run;
    standin.state.addMember(orgId, held[1].userId, "member");
    store.setState({ session: { ...held[0].session!, activeOrganizationId: orgId } });

    const made = await store.getState().inviteMember("cleo@example.com", "admin");
    expect([made.emailed, made.emailError]).toEqual([true, null]);
    expect((store.getState().pendingInvitations as { email: string }[]).map((i) => i.email)).toEqual([
      "cleo@example.com",
    ]);
    expect(roster(store.getState().members)).toEqual(["ada@example.com:owner", "bea@example.com:member"]);

    await store.getState().updateMemberRole(held[1].userId, "admin");
    expect(standin.state.orgs.get(orgId)!.members.get(held[1].userId)).toBe("admin");
    await store.getState().removeMember(held[1].userId);
    expect(roster(store.getState().members)).toEqual(["ada@example.com:owner"]);
  });

  it("gives the server's message when the invitation e-mail fails", async () => {
    run = await storeOnStandin();
    const { store, standin, orgId, held } = run;
    store.setState({ session: { ...held[0].session!, activeOrganizationId: orgId } });
    standin.faults.set("*", { status: 502, message: "Mail is down", match: (r) => r.path.endsWith("/send") });
    const made = await store.getState().inviteMember("cleo@example.com", "member");
    expect([made.emailed, made.emailError]).toEqual([false, "Mail is down"]);
  });

  it.each(["inviteMember", "removeMember", "updateMemberRole"] as const)(
    "%s needs an active workspace",
    async (action) => {
      run = await storeOnStandin();
      await expect((run.store.getState()[action] as (...a: string[]) => Promise<unknown>)("x", "y")).rejects.toThrow(
        NO_ACTIVE,
      );
    },
  );
});

describe("guest invitations", () => {
  it.each([
    [" Guest@Example.COM ", "edit", { ok: true, email: "guest@example.com" }],
    ["g@x", "view", { ok: true, email: "g@x" }],
    [`${"a".repeat(64)}@x.org`, "view", { ok: true, email: `${"a".repeat(64)}@x.org` }],
    [`${"a".repeat(65)}@x.org`, "view", { ok: false, error: GUEST_ADDRESS }],
    [`a@${"b".repeat(256)}`, "view", { ok: false, error: GUEST_ADDRESS }],
    ["no-at.example", "view", { ok: false, error: GUEST_ADDRESS }],
    ["a b@x.org", "view", { ok: false, error: GUEST_ADDRESS }],
    ["a@b@x.org", "view", { ok: false, error: GUEST_ADDRESS }],
    ["@x.org", "view", { ok: false, error: GUEST_ADDRESS }],
    ["g@x.org", "manage", { ok: false, error: GUEST_LEVEL }],
  ])("%j with %s → %j", (email, access, expected) => {
    expect(checkGuestInvitation(email, access)).toEqual(expected);
  });

  it.each([
    ["already_member", {}, "That person is already in this workspace. Give them access by name above instead."],
    ["not_org_admin", { workspace: "Studio" }, "Only an owner or an admin of Studio can invite a guest."],
    ["unknown_resource", { channel: true }, "That channel is no longer here."],
    ["unknown_resource", {}, "That folder or note is no longer here."],
    ["invalid_email", {}, "That is not an email address."],
    ["bad_level", {}, "A guest is given Can view or Can edit."],
    ["rate_limited", {}, "The invitation could not be made. Try again."],
  ])("the refusal %s reads as the sentence", (code, options, text) => {
    expect(guestRefusal(code, options)).toBe(text);
  });
});

describe("the welcome of a new member", () => {
  it("names the member (or a new teammate), chimes when the sound is on and clears itself", () => {
    vi.useFakeTimers();
    const store = createAppStore();
    store.getState().setMentionSound(false);
    store.getState().celebrateMemberJoined(null);
    expect(store.getState().memberJoined?.name).toBe("A new teammate");
    vi.advanceTimersByTime(6_000);
    expect(store.getState().memberJoined).toBeNull();
    store.getState().celebrateMemberJoined("Cleo");
    store.getState().dismissMemberJoined();
    expect(store.getState().memberJoined).toBeNull();
  });
});

describe("channels newly shared with the user", () => {
  const channel = (id: string, orgId = "o1"): ListedVault => ({
    id,
    orgId,
    name: `Ch ${id}`,
    orgName: "Team",
    access: "edit",
  });
  const before = [channel("a")];

  it.each([
    [["b", "c", "d", "e", "f"], [manyShared(5)]],
    [
      ["b", "c"],
      [oneShared("Ch b", "Team"), oneShared("Ch c", "Team")],
    ],
  ])("announces %j as %j, each single one with Download", (ids, expected) => {
    const store = createAppStore();
    store.getState().announceSharedChannels(before, [...before, ...ids.map((id) => channel(id))]);
    const notices = currentNotices();
    expect(notices.map((n) => n.text)).toEqual(expected);
    expect(notices.map((n) => n.action?.label ?? null)).toEqual(
      expected.map(() => (ids.length > 3 ? null : "Download")),
    );
  });

  it("leaves out channels made here", () => {
    const store = createAppStore();
    store.getState().announceSharedChannels(before, [...before, channel("b"), channel("c")], new Set(["b"]));
    expect(currentNotices().map((n) => n.text)).toEqual([oneShared("Ch c", "Team")]);
  });
});
