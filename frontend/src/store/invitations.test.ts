import { afterEach, describe, expect, it, vi } from "vitest";
import { currentNotices, dismissNotice } from "../bridge/notices";
import { storeOnStandin, type StoreOnStandin } from "./testing/storeOnStandin";
import {
  NOT_AN_INVITATION,
  expiredInvitation,
  invitationError,
  invitationTitle,
  invitedElsewhere,
} from "./invitations";

/** The app's link to an invitation on a server. */
const inviteLinkFor = (link: { invitationId: string; server: string }) =>
  `orvekvault://invite/${link.invitationId}?server=${encodeURIComponent(link.server)}`;

let run: StoreOnStandin | undefined;
afterEach(async () => {
  await run?.stop();
  run = undefined;
  for (const n of currentNotices()) dismissNotice(n.id);
});

const texts = () => currentNotices().map((n) => n.text);

/** Ada signed in; Bea owns "Studio" and invites `email` to it. */
async function invited(email: string) {
  run = await storeOnStandin({}, ["bea@example.com"]);
  const { store, standin, held } = run;
  const bea = held[1];
  const studio = standin.state.addOrg({ name: "Studio", ownerId: bea.userId }).id;
  standin.state.addVault({ organizationId: studio, name: "Drafts" });
  const beaSession = standin.state.sessions.get(bea.client.getToken()!)!;
  Object.assign(beaSession, { activeOrganizationId: studio });
  store.setState({ authStatus: "signed-in", serverUrl: standin.url, session: held[0].session });
  const invitation = (await (
    await import("../server/endpoints")
  ).inviteMember(bea.client, {
    email,
    role: "member",
    organizationId: studio,
  })) as { id: string };
  return {
    ...run,
    studio,
    bea,
    invitationId: invitation.id,
    link: inviteLinkFor({ invitationId: invitation.id, server: standin.url }),
  };
}

describe("invitations against the stand-in", () => {
  it("accepts a link for the signed-in address: joins on the server, opens the workspace and welcomes the person as you", async () => {
    const { store, standin, studio, link, held } = await invited("ada@example.com");
    const opened: unknown[] = [];
    store.setState({ openOrganisation: async (orgId: string) => void opened.push(orgId) } as never);
    await store.getState().openInviteLink(link);
    expect(standin.state.orgs.get(studio)!.members.get(held[0].userId)).toBe("member");
    expect(opened).toEqual([studio]);
    expect(store.getState().invitePrompt).toBeNull();
    expect(store.getState().memberJoined?.name).toBe("You");
  });

  it("declines on the server and reads the listing again, also when the server refuses", async () => {
    const { store, standin, invitationId } = await invited("ada@example.com");
    await store.getState().refreshVault();
    expect(store.getState().userInvitations).toHaveLength(1);
    await store.getState().declineInvitation(invitationId);
    const onServer = (standin.state as unknown as { invitations: Map<string, { status: string }> }).invitations;
    expect(onServer.get(invitationId)!.status).toBe("rejected");
    expect(store.getState().userInvitations).toEqual([]);
    const refresh = vi.spyOn(store.getState(), "refreshVault");
    await expect(store.getState().declineInvitation(invitationId)).rejects.toThrow("Invitation not found");
    expect(refresh).toHaveBeenCalledOnce();
  });

  it("refuses an invitation sent to another address, naming it", async () => {
    const { store, standin, studio, invitationId, held } = await invited("cleo@example.com");
    await expect(store.getState().acceptInvitation(invitationId, held[0].key)).rejects.toThrow(
      invitedElsewhere("cleo@example.com"),
    );
    expect(standin.state.orgs.get(studio)!.members.has(held[0].userId)).toBe(false);
  });

  it("prompts an invitation for an address not signed in here, and takes it up after sign-in as that address", async () => {
    const { store, link, held } = await invited("cleo@example.com");
    await store.getState().openInviteLink(link);
    expect([store.getState().authPrompt, (store.getState().invitePrompt as { email: string }).email]).toEqual([
      "invite",
      "cleo@example.com",
    ]);
    // Still Ada after sign-in: the prompt stays and says who the invitation is for.
    await store.getState().takeUpPendingInvitation();
    expect(store.getState().signInTrouble).toEqual({
      kind: "wrong-account",
      signedInAs: held[0].email,
      invitedAs: "cleo@example.com",
    });
    expect(texts().at(-1)).toBe(
      "You're signed in as ada@example.com. This invitation is for cleo@example.com: sign in as cleo@example.com to accept it.",
    );
  });

  it("asks to switch servers for a link of another server", async () => {
    const { store, invitationId } = await invited("ada@example.com");
    const prompted = vi.fn();
    store.setState({ promptServerLink: prompted } as never);
    await store.getState().openInviteLink(inviteLinkFor({ invitationId, server: "https://other.example" }));
    expect(prompted).toHaveBeenCalledWith("https://other.example");
  });

  it("treats a used invitation as expired, naming the inviter", async () => {
    const { store, standin, invitationId, link } = await invited("ada@example.com");
    standin.state.users.get(run!.held[1].userId)!.name = "Bea";
    (standin.state as unknown as { invitations: Map<string, { status: string }> }).invitations.get(
      invitationId,
    )!.status = "accepted";
    await store.getState().openInviteLink(link);
    expect(store.getState().signInTrouble).toEqual({ kind: "invitation-expired", inviterName: "Bea" });
    expect(texts()).toEqual([expiredInvitation("Bea")]);
  });

  it("says a pasted text is not an invitation link only when the no-workspace trouble is shown", async () => {
    run = await storeOnStandin();
    await run.store.getState().openInviteLink("https://example.com/nothing");
    expect(texts()).toEqual([]);
    run.store.setState({ signInTrouble: { kind: "no-workspace" } });
    await run.store.getState().openInviteLink("https://example.com/nothing");
    expect(texts()).toEqual([NOT_AN_INVITATION]);
  });
});

describe("invitation texts", () => {
  it.each([
    [
      "You are not the recipient of the invitation",
      "a@x.org",
      "b@x.org",
      "This invitation was sent to a@x.org, but you're signed in as b@x.org. Sign out and sign in with a@x.org, or ask your admin to invite b@x.org instead.",
    ],
    [
      "You are not the recipient of the invitation",
      null,
      "b@x.org",
      "This invitation was sent to a different email address than the one you're signed in with. Sign out and sign in with the invited address, or ask your admin to invite this one instead.",
    ],
    [
      "Invitation not found",
      null,
      null,
      "This invitation has expired or was already used. Ask your admin to send a new one.",
    ],
    ["Workspace is full", null, null, "Workspace is full"],
    ["", null, null, "This invitation has expired or was already used. Ask your admin to send a new one."],
  ])("%j reads as the sentence for the user", (message, invitedAs, signedInAs, text) => {
    expect(invitationError(new Error(message), invitedAs, signedInAs)).toBe(text);
  });

  it.each([
    [
      { role: "guest", organizationName: "Studio" },
      { title: "Join Studio as a guest", kind: "Guest: only what is shared with you" },
    ],
    [
      { role: "member", organizationName: null },
      { title: "Join a workspace", kind: "Workspace" },
    ],
  ])("an invitation %j is titled %j", (invitation, title) => {
    expect(invitationTitle(invitation)).toEqual(title);
  });
});
