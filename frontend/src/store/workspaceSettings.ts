/**
 * The workspace settings actions: the members' profiles, the user's own profile and personal
 * choices, and the workspace's name and theme. An answer goes into the workspace's record: in
 * `organizations` for the active account, else only into the other account's remembered list.
 */
import {
  listOrganisationProfiles,
  removeMyProfilePhoto,
  renameOrganisation,
  setMyWorkspaceSettings,
  setOrganisationColour,
  updateMyProfile,
  uploadMyProfilePhoto,
} from "../server/endpoints";
import type { AppState } from "./appStateTypes";
import type { ServerScope } from "./serverScope";
import type { AccountManager } from "./syncParts";

export interface WorkspaceSettingsActions {
  refreshOrgProfiles(orgId: string): Promise<void>;
  saveMyProfile(
    orgId: string,
    profile: { displayName?: string; jobTitle?: string },
    photo?: Blob | "remove" | null,
  ): Promise<void>;
  savePersonalSettings(orgId: string, settings: Record<string, unknown>, accountKey?: string | null): Promise<void>;
  renameWorkspace(orgId: string, name: string): Promise<void>;
  saveWorkspaceTheme(orgId: string, theme: { colour: string; accent?: string | null }): Promise<void>;
}

export interface WorkspaceSettingsContext {
  set(partial: Partial<AppState>): void;
  get(): AppState & { refreshVault?(options?: Record<string, unknown>): Promise<void> };
  scope: ServerScope;
  accounts: AccountManager;
}

export const NOT_SIGNED_IN = "Sign in to change this workspace.";
export const NO_NAME = "Give the workspace a name.";

type Org = AppState["organizations"][number];
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null;

export function workspaceSettingsActions(ctx: WorkspaceSettingsContext): WorkspaceSettingsActions {
  const { set, get, scope, accounts } = ctx;

  function clientFor(accountKey?: string | null) {
    const client = scope.client(accountKey);
    if (client === null) throw new Error(NOT_SIGNED_IN);
    return client;
  }

  /** Merges `changes` into the workspace's record of the account (the active one by default). */
  function putIntoWorkspace(orgId: string, changes: Record<string, unknown>, accountKey?: string | null): void {
    const key = accountKey ?? accounts.activeKey();
    const merge = (o: unknown) =>
      isObject(o) && o.id === orgId ? { ...o, ...changes, id: orgId } : (o as Record<string, unknown>);
    const account = accounts.accounts().find((a) => a.key === key);
    if (account !== undefined) account.organisations = account.organisations.map(merge);
    if (key === accounts.activeKey()) set({ organizations: get().organizations.map((o) => merge(o) as Org) });
    set({ accounts: accounts.accounts(), activeAccountKey: accounts.activeKey() });
  }

  /** The workspace record in an answer (or the answer's fields), without its id. */
  const fieldsOf = (answer: unknown, fallback: Record<string, unknown>): Record<string, unknown> =>
    isObject(answer) ? answer : fallback;

  const actions: WorkspaceSettingsActions = {
    async refreshOrgProfiles(orgId) {
      try {
        const client = clientFor();
        const profiles = await listOrganisationProfiles(client, orgId);
        const byUser = Object.fromEntries(profiles.map((p) => [String(p.userId), p]));
        set({ orgProfiles: byUser, orgProfilesOrgId: orgId });
      } catch (error) {
        console.warn("[profiles] refresh failed", error);
      }
    },

    async saveMyProfile(orgId, profile, photo) {
      const client = clientFor();
      let saved = (await updateMyProfile(client, orgId, profile)) as Record<string, unknown> | undefined;
      if (photo === "remove") await removeMyProfilePhoto(client, orgId);
      else if (photo) saved = ((await uploadMyProfilePhoto(client, orgId, photo)) as typeof saved) ?? saved;
      const record = saved ?? { ...profile };
      putIntoWorkspace(orgId, { profile: record });
      const userId = get().session?.user.id;
      if (userId && get().orgProfilesOrgId === orgId && isObject(get().orgProfiles))
        set({ orgProfiles: { ...(get().orgProfiles as object), [userId]: { userId, ...record } } });
      void get()
        .refreshVault?.({ rosterInBackground: true })
        ?.catch(() => {});
      await actions.refreshOrgProfiles(orgId);
    },

    async savePersonalSettings(orgId, settings, accountKey) {
      const client = clientFor(accountKey);
      const answer = await setMyWorkspaceSettings(client, orgId, settings);
      const personal = isObject(answer) && isObject(answer.personal) ? answer.personal : (answer ?? settings);
      putIntoWorkspace(orgId, { personal }, accountKey);
    },

    async renameWorkspace(orgId, name) {
      const trimmed = name.trim();
      if (trimmed === "") throw new Error(NO_NAME);
      const client = clientFor();
      putIntoWorkspace(orgId, { name: fieldsOf(await renameOrganisation(client, orgId, trimmed), {}).name ?? trimmed });
      await get().refreshVault?.();
    },

    async saveWorkspaceTheme(orgId, theme) {
      const client = clientFor();
      const answer = fieldsOf(await setOrganisationColour(client, orgId, theme.colour, theme.accent), theme);
      putIntoWorkspace(orgId, { colour: answer.colour ?? theme.colour, accent: answer.accent ?? theme.accent ?? null });
    },
  };
  return actions;
}
