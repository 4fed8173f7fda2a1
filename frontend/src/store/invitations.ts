/**
 * Invitation links and accepting invitations. `openInviteLink` reads the link, asks to switch
 * servers when it names another one, previews the invitation and either accepts it at once (an
 * account with the invited address is signed in here) or remembers it and shows the invitation
 * prompt; the remembered invitation is taken up again after sign-in (`takeUpPendingInvitation`).
 */
import { normaliseServerAddress, parseInviteLink, type InviteLink } from "../rules/appLinks";
import { acceptInvitation as acceptOnServer, previewInvitation, rejectInvitation } from "../server/endpoints";
import { ApiError, ServerClient, isNetworkError } from "../server/serverClient";
import type { AppState } from "./appStateTypes";
import { notify } from "../bridge/notices";
import type { ServerScope } from "./serverScope";
import type { Account, AccountManager } from "./syncParts";

export interface InvitationActions {
  openInviteLink(text: string): Promise<void>;
  acceptInvitation(invitationId: string, accountKey?: string | null): Promise<void>;
  /** Declines a waiting invitation on the server; the listing is refreshed afterwards, even after a failure. */
  declineInvitation(invitationId: string): Promise<void>;
  /** After sign-in (or a server change): previews the remembered invitation and accepts or prompts it. */
  takeUpPendingInvitation(): Promise<boolean>;
}

/** What the invitation actions call of other groups, looked up on the store when called. */
interface InvitationNeeds {
  promptServerLink?(server: string): void;
  switchAccount(key: string, options: { land: boolean }): Promise<void>;
  refreshVault?(options?: Record<string, unknown>): Promise<void>;
  openOrganisation?(orgId: string, accountKey?: string): Promise<void>;
  setAuthPrompt?(prompt: AppState["authPrompt"]): void;
  celebrateMemberJoined?(name: string | null): void;
}

/** Sets aside the workspaces the user had while joining a new one (the new one's channels are not news). */
export interface JoinGuard {
  hold(orgIds: string[]): void;
  release(): void;
}

export interface InvitationContext {
  set(partial: Partial<AppState>): void;
  get(): AppState & InvitationNeeds;
  scope: ServerScope;
  accounts: AccountManager;
  joins: JoinGuard;
}

/** An invitation as its preview answers it. */
export interface InvitationPreview {
  id: string;
  email?: string | null;
  organizationId?: string | null;
  organizationName?: string | null;
  inviterName?: string | null;
  role?: string | null;
  status?: string | null;
}

export const NOT_AN_INVITATION =
  "That doesn't look like an invitation link. Copy the whole link from your invitation email.";
const OFFLINE_INVITATION = "You're offline. Connect to the internet and open the link again.";
const SIGN_IN_FIRST = "Sign in first.";
const USED_INVITATION = "This invitation has expired or was already used. Ask your admin to send a new one.";
const DIFFERENT_ADDRESS =
  "This invitation was sent to a different email address than the one you're signed in with. Sign out and sign in with the invited address, or ask your admin to invite this one instead.";
export const expiredInvitation = (inviter: string | null | undefined) =>
  `This invitation has expired or was already used. Ask ${inviter || "the person who invited you"} for a new one.`;
export const invitedElsewhere = (address: string) =>
  `This invitation is for ${address}. Sign in as ${address} to accept it.`;

const sameAddress = (a: string | null | undefined, b: string | null | undefined) =>
  (a ?? "").trim().toLowerCase() !== "" && (a ?? "").trim().toLowerCase() === (b ?? "").trim().toLowerCase();

/** The sentence shown for a refused invitation. */
export function invitationError(error: unknown, invited?: string | null, signedIn?: string | null): string {
  const message = error instanceof Error ? error.message : "";
  if (/not the recipient of the invitation/i.test(message)) {
    if (!invited || !signedIn) return DIFFERENT_ADDRESS;
    return `This invitation was sent to ${invited}, but you're signed in as ${signedIn}. Sign out and sign in with ${invited}, or ask your admin to invite ${signedIn} instead.`;
  }
  if (/invitation not found/i.test(message)) return USED_INVITATION;
  return message || USED_INVITATION;
}

/** An invitation's title and kind. */
export function invitationTitle(invitation: { role?: string | null; organizationName?: string | null }) {
  const workspace = invitation.organizationName || "a workspace";
  return invitation.role === "guest"
    ? { title: `Join ${workspace} as a guest`, kind: "Guest: only what is shared with you" }
    : { title: `Join ${workspace}`, kind: "Workspace" };
}

const offline = (error: unknown) => isNetworkError(error) || (error instanceof ApiError && error.status === 0);
const orgOf = (answer: unknown): string | null => {
  const a = (answer ?? {}) as { invitation?: { organizationId?: unknown }; organizationId?: unknown };
  const id = a.invitation?.organizationId ?? a.organizationId;
  return typeof id === "string" ? id : null;
};

export function invitationActions(ctx: InvitationContext): InvitationActions {
  const { set, get, scope, accounts, joins } = ctx;
  let pending: InviteLink | null = null;

  const anyClient = () => scope.client() ?? new ServerClient({ baseUrl: get().serverUrl || undefined });
  const onScreen = () => get().vault !== null;
  const signedInWith = (email: string | null | undefined): Account | undefined =>
    accounts.accounts().find((a) => a.status === "signed-in" && sameAddress(a.email, email));

  /** The expired treatment: the trouble for the sign-in dialog and, with a channel on screen, a notice. */
  function expired(invitation: InvitationPreview | null): void {
    set({ signInTrouble: { kind: "invitation-expired", inviterName: invitation?.inviterName ?? null } });
    if (onScreen()) notify(expiredInvitation(invitation?.inviterName), "error");
  }

  /** The preview, or null after the offline or expired treatment. */
  async function previewed(id: string): Promise<InvitationPreview | null> {
    let invitation: InvitationPreview;
    try {
      invitation = (await previewInvitation(anyClient(), id)) as InvitationPreview;
    } catch (error) {
      if (offline(error)) {
        set({ signInTrouble: { kind: "offline" } });
        if (onScreen()) notify(OFFLINE_INVITATION, "error");
      } else expired(null);
      return null;
    }
    if (invitation.status !== "pending") {
      expired(invitation);
      return null;
    }
    return invitation;
  }

  function prompt(invitation: InvitationPreview): void {
    set({ invitePrompt: invitation });
    get().setAuthPrompt?.("invite");
  }

  async function acceptShowing(id: string, account: Account, invited: string | null | undefined): Promise<void> {
    try {
      await actions.acceptInvitation(id, account.key);
    } catch (error) {
      set({ invitePrompt: null });
      notify(invitationError(error, invited, account.email), "error");
    }
  }

  const actions: InvitationActions = {
    async openInviteLink(text) {
      const link = parseInviteLink(text);
      if (link === null) {
        const trouble = get().signInTrouble as { kind?: string } | null;
        if (trouble?.kind === "no-workspace") notify(NOT_AN_INVITATION, "error");
        return;
      }
      const current = normaliseServerAddress(get().serverUrl || "");
      if (!current.ok || current.url !== link.server) {
        pending = link;
        get().promptServerLink?.(link.server);
        return;
      }
      const invitation = await previewed(link.invitationId);
      if (invitation === null) return;
      if (get().authStatus === "unknown") {
        pending = link;
        return;
      }
      const account = signedInWith(invitation.email);
      if (account !== undefined) return acceptShowing(link.invitationId, account, invitation.email);
      pending = link;
      prompt(invitation);
    },

    async acceptInvitation(invitationId, accountKey) {
      const account =
        (accountKey ? accounts.accounts().find((a) => a.key === accountKey) : undefined) ?? accounts.activeAccount();
      if (account === undefined || account.status !== "signed-in") throw new Error(SIGN_IN_FIRST);
      const listed = (get().userInvitations as InvitationPreview[]).find((i) => i.id === invitationId);
      const invited =
        listed?.email ?? ((await previewInvitation(account.client, invitationId)) as InvitationPreview).email;
      if (!sameAddress(invited, account.email)) throw new Error(invitedElsewhere(invited ?? "another address"));
      if (account.key !== accounts.activeKey()) await get().switchAccount(account.key, { land: false });
      const before = new Set(get().organizations.map((o) => o.id));
      joins.hold([...before]);
      try {
        const answer = await acceptOnServer(account.client, invitationId);
        pending = null;
        await get().refreshVault?.();
        const appeared = get().organizations.find((o) => !before.has(o.id))?.id ?? null;
        const orgId = orgOf(answer) ?? appeared ?? get().session?.activeOrganizationId ?? null;
        if (orgId !== null) await get().openOrganisation?.(orgId, account.key);
      } finally {
        joins.release();
      }
      set({ invitePrompt: null });
      // The welcome speaks to the person who joined: they are not told of themselves by name.
      get().celebrateMemberJoined?.("You");
    },

    async declineInvitation(invitationId) {
      const account = accounts.activeAccount();
      if (account === undefined || account.status !== "signed-in") throw new Error(SIGN_IN_FIRST);
      try {
        await rejectInvitation(account.client, invitationId);
      } finally {
        await get().refreshVault?.();
      }
    },

    async takeUpPendingInvitation() {
      if (pending === null) return false;
      const link = pending;
      const held = get().invitePrompt as InvitationPreview | null;
      const invitation = held?.id === link.invitationId ? held : await previewed(link.invitationId);
      if (invitation === null) {
        pending = null;
        return true;
      }
      const active = accounts.activeAccount();
      if (get().authStatus !== "signed-in" || active === undefined) {
        prompt(invitation);
        return true;
      }
      const account = signedInWith(invitation.email);
      if (account === undefined) {
        const invited = invitation.email || "another address";
        prompt(invitation);
        set({
          signInTrouble: { kind: "wrong-account", signedInAs: active.email, invitedAs: invitation.email ?? null },
        });
        notify(
          active.email
            ? `You're signed in as ${active.email}. This invitation is for ${invited}: sign in as ${invited} to accept it.`
            : `This invitation is for ${invited}: sign in with that address to accept it.`,
          "error",
        );
        return true;
      }
      await acceptShowing(link.invitationId, account, invitation.email);
      return true;
    },
  };
  return actions;
}
