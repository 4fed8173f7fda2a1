/**
 * Members of the active workspace: inviting (with the invitation e-mail when the server sends
 * them), removing and changing roles, the checks and refusals of guest invitations, and the
 * welcome of a new member (`memberJoined`, a chime when the mention sound is on).
 */
import {
  getAuthMethods,
  inviteMember as createInvitation,
  listInvitations,
  listMembers,
  listUserInvitations,
  removeMember as removeOnServer,
  sendInvitationEmail,
  updateMemberRole as updateRoleOnServer,
} from "../server/endpoints";
import { ApiError } from "../server/serverClient";
import type { AppState } from "./appStateTypes";
import { errorText, type ServerScope } from "./serverScope";
import { playTones } from "./tones";

export interface MemberActions {
  inviteMember(
    email: string,
    role: string,
  ): Promise<{ invitation: unknown; emailed: boolean; emailError: string | null }>;
  removeMember(userId: string): Promise<void>;
  updateMemberRole(userId: string, role: string): Promise<void>;
  /** Fetches the members, the workspace's pending invitations and the user's own (failures give empty lists). */
  refreshRoster(): Promise<void>;
  celebrateMemberJoined(name: string | null): void;
  dismissMemberJoined(): void;
}

export interface MemberContext {
  set(partial: Partial<AppState>): void;
  get(): AppState;
  scope: ServerScope;
  /** Plays the welcome chime; the page's sound by default. */
  chime?: () => void;
  welcomeMs?: number;
}

export const NO_ACTIVE = "No active channel";
export const GUEST_ADDRESS = "Enter the guest's email address.";
export const GUEST_LEVEL = "Choose Can view or Can edit.";
const NEW_TEAMMATE = "A new teammate";

const LOCAL_PART = /^[^\s@]{1,64}$/;
const DOMAIN_PART = /^[^\s@]{1,255}$/;

/** A guest invitation checked before it is sent: the address trimmed and lower-cased, or the refusal. */
export function checkGuestInvitation(
  email: string,
  access: string,
): { ok: true; email: string } | { ok: false; error: string } {
  const address = email.trim().toLowerCase();
  const at = address.indexOf("@");
  if (at < 0 || !LOCAL_PART.test(address.slice(0, at)) || !DOMAIN_PART.test(address.slice(at + 1)))
    return { ok: false, error: GUEST_ADDRESS };
  if (access !== "view" && access !== "edit") return { ok: false, error: GUEST_LEVEL };
  return { ok: true, email: address };
}

/** The sentence for a server's refusal of a guest invitation. */
export function guestRefusal(
  code: string | null | undefined,
  options: { workspace?: string | null; channel?: boolean } = {},
): string {
  const workspace = options.workspace || "this workspace";
  switch (code) {
    case "already_member":
      return `That person is already in ${workspace}. Give them access by name above instead.`;
    case "not_org_admin":
      return `Only an owner or an admin of ${workspace} can invite a guest.`;
    case "unknown_resource":
      return options.channel ? "That channel is no longer here." : "That folder or note is no longer here.";
    case "invalid_email":
      return "That is not an email address.";
    case "bad_level":
      return "A guest is given Can view or Can edit.";
    default:
      return "The invitation could not be made. Try again.";
  }
}

const bodyMessage = (error: unknown): string => {
  const body = error instanceof ApiError ? (error.body as { message?: unknown } | undefined) : undefined;
  return typeof body?.message === "string" && body.message ? body.message : errorText(error);
};

/** Four rising triangle notes, 0.09 s apart. */
function playChime(): void {
  playTones(
    [1046.5, 1318.5, 1568, 2093].map((frequency, i) => ({
      wave: "triangle",
      frequency,
      start: i * 0.09,
      length: 0.55,
      peak: 0.16,
      rise: 0.02,
      fade: 0.5,
    })),
  );
}

export function memberActions(ctx: MemberContext): MemberActions {
  const { set, get, scope } = ctx;
  let welcomeTimer: ReturnType<typeof setTimeout> | undefined;

  function active() {
    const client = scope.client();
    const orgId = get().session?.activeOrganizationId ?? null;
    if (client === null || orgId === null) throw new Error(NO_ACTIVE);
    return { client, orgId };
  }

  const actions: MemberActions = {
    async inviteMember(email, role) {
      const { client, orgId } = active();
      const invitation = await createInvitation(client, { email, role, organizationId: orgId });
      let emailed = false;
      let emailError: string | null = null;
      const id = (invitation as { id?: unknown } | null)?.id;
      if ((await getAuthMethods(client)).invitationEmail && typeof id === "string") {
        try {
          await sendInvitationEmail(client, id);
          emailed = true;
        } catch (error) {
          emailError = bodyMessage(error);
        }
      }
      await actions.refreshRoster();
      return { invitation, emailed, emailError };
    },

    async removeMember(userId) {
      const { client, orgId } = active();
      await removeOnServer(client, orgId, userId);
      await actions.refreshRoster();
    },

    async updateMemberRole(userId, role) {
      const { client, orgId } = active();
      await updateRoleOnServer(client, orgId, userId, role);
      await actions.refreshRoster();
    },

    async refreshRoster() {
      const client = scope.client();
      const orgId = get().session?.activeOrganizationId ?? null;
      if (client === null) return;
      const none = () => [];
      const [members, pendingInvitations, userInvitations] = await Promise.all([
        orgId === null ? [] : listMembers(client, orgId).catch(none),
        orgId === null ? [] : listInvitations(client, orgId).catch(none),
        listUserInvitations(client).catch(none),
      ]);
      set({ members, pendingInvitations, userInvitations });
    },

    celebrateMemberJoined(name) {
      set({ memberJoined: { name: name || NEW_TEAMMATE, at: Date.now() } });
      if (get().mentionSound) (ctx.chime ?? playChime)();
      clearTimeout(welcomeTimer);
      welcomeTimer = setTimeout(() => set({ memberJoined: null }), ctx.welcomeMs ?? 6_000);
    },

    dismissMemberJoined() {
      clearTimeout(welcomeTimer);
      set({ memberJoined: null });
    },
  };
  return actions;
}
