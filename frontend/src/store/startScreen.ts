/**
 * The store's start-screen actions: the sign-ins the start screen and the sign-in dialog start
 * (sign-up, a provider's browser sign-in with its classified trouble), the server address, and
 * making a local workspace with its first channel.
 */
import { createLocalWorkspace, writeTemplateFiles } from "../native/commands";
import { classifySignInFailure, type SignInTrouble } from "../server/accounts";
import { getAuthMethods, updateUser } from "../server/endpoints";
import { notify } from "../bridge/notices";
import type { AppState, ChannelCreationRequest } from "./appStateTypes";
import { forgetAccountRecords } from "./knownChannels";
import type { ChannelActions } from "./channelActionTypes";
import type { OpeningActions } from "./openWorkspace";
import type { AuthActions } from "./startUp";
import type { AccountManager } from "./syncParts";

export type Provider = "google" | "microsoft";

export interface StartScreenActions {
  signUp(name: string, email: string, password: string): Promise<void>;
  /** A browser sign-in; a failure is classified and kept as `signInTrouble`, success clears it. */
  signInWithProvider(provider: Provider, options?: { loginHint?: string; stay?: boolean }): Promise<string | null>;
  setSignInTrouble(trouble: SignInTrouble | null): void;
  setServerUrl(address: string): Promise<void>;
  /**
   * Makes a local workspace with its first channel under `parent`, opens the channel and seeds it
   * when empty. A template's `files` are written into the channel before it is seeded. Answers the
   * workspace's name and, when the channel did not open, why.
   */
  makeLocalWorkspace(
    parent: string,
    name: string,
    channel: string,
    files?: { path: string; content: string }[],
  ): Promise<{ name: string; notOpened?: string }>;
  /** Raises the new-channel dialog with its owner, folder, name and template filled in. */
  requestChannelCreation(request: Partial<Omit<ChannelCreationRequest, "token">>): Promise<void>;
  /** Whether the server of the active account lets its users make workspaces (asked each time). */
  workspaceCreationAllowed(): Promise<boolean>;
  /** Clears the request when the dialog closes. */
  clearChannelCreation(): void;
  /** Signs one account out; the account on screen goes through the whole sign-out. */
  signOutAccount(key: string): Promise<void>;
  /** Signs an account out and forgets what this computer kept for it. */
  removeAccountFromThisComputer(key: string): Promise<void>;
  /** Signs out every account held here, the one on screen last. */
  signOutAll(): Promise<void>;
  /** Saves the signed-in account's name on the server and takes the new session. */
  updateProfile(changes: { name: string }): Promise<void>;
}

export interface StartScreenContext {
  set(partial: Partial<AppState> | ((state: AppState) => Partial<AppState>)): void;
  get(): AppState & ChannelActions & AuthActions & OpeningActions & StartScreenActions;
  accounts: AccountManager;
}

const messageOf = (error: unknown) =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

export function startScreenActions(ctx: StartScreenContext): StartScreenActions {
  const { set, get, accounts } = ctx;
  const publish = () => set({ accounts: accounts.accounts(), activeAccountKey: accounts.activeKey() });

  async function becomeSignedIn(): Promise<void> {
    const session = await accounts.currentSession();
    publish();
    set({ authStatus: session ? "signed-in" : "signed-out", session, authPrompt: null, authError: null });
    if (session !== null) {
      await get().refreshVault();
      await get().landAfterAuth();
    }
  }

  return {
    async signUp(name, email, password) {
      set({ authError: null });
      try {
        await accounts.signUp({ name, email, password });
        await becomeSignedIn();
        const client = accounts.activeAccount()?.client;
        const confirmed = (get().session?.user as { emailVerified?: unknown } | undefined)?.emailVerified === true;
        if (!confirmed && client !== undefined && (await getAuthMethods(client)).passwordReset)
          notify(
            `Account created. We sent a confirmation email to ${email}. Click its link to confirm your address.`,
            "success",
          );
      } catch (error) {
        set({ authError: messageOf(error) });
        throw error;
      }
    },

    async signInWithProvider(provider, options = {}) {
      set({ signInTrouble: null, authError: null });
      try {
        const answer = await accounts.signInWithProvider(provider, { loginHint: options.loginHint });
        if (answer.already) notify(`You're already signed in as ${answer.account.email}.`, "neutral");
        if (!options.stay) {
          accounts.activate(answer.account.key);
          await becomeSignedIn();
        } else publish();
        return answer.account.key;
      } catch (error) {
        console.warn("[auth] a browser sign-in failed", error);
        const invite = (get().invitePrompt ?? {}) as { email?: string; inviterName?: string; googleAllowed?: boolean };
        const trouble = classifySignInFailure(error, {
          invitedAs: invite.email,
          inviterName: invite.inviterName,
          googleAllowed: invite.googleAllowed,
          signedInAs: get().session?.user.email,
        });
        // The provider goes with the trouble: its screen offers the same provider again.
        set({ signInTrouble: { ...(trouble ?? { kind: "failed" }), provider } });
        return null;
      }
    },

    setSignInTrouble(trouble) {
      set({ signInTrouble: trouble });
    },

    async setServerUrl(address) {
      await accounts.setServerUrl(address);
      set({ serverUrl: accounts.getServerUrl(), signInTrouble: null, authError: null, vaults: [], organizations: [] });
      await get().initAuth();
    },

    async requestChannelCreation(request) {
      set((state) => ({
        channelCreation: {
          token: (state.channelCreation?.token ?? 0) + 1,
          initialOwnerId: request.initialOwnerId ?? null,
          folder: request.folder ?? "",
          name: request.name ?? "",
          templateId: request.templateId ?? null,
        },
      }));
    },

    async workspaceCreationAllowed() {
      const account = accounts.activeAccount();
      if (account === undefined) return false;
      return (await getAuthMethods(account.client)).orgCreation;
    },

    clearChannelCreation() {
      set({ channelCreation: null });
    },

    async signOutAccount(key) {
      if (key === accounts.activeKey()) return get().signOut();
      // Its background channels stop at the fleet's next pass, once the account has left the list.
      const account = accounts.accounts().find((a) => a.key === key);
      if (account !== undefined) await forgetAccountRecords(account.serverUrl, account.userId);
      await accounts.signOutAccount(key);
      publish();
    },

    async removeAccountFromThisComputer(key) {
      await get().signOutAccount(key);
      try {
        localStorage.removeItem(`context.activityStatus.${key}`);
      } catch {
        // nothing kept to forget
      }
    },

    async signOutAll() {
      const active = accounts.activeKey();
      for (const account of accounts.accounts()) if (account.key !== active) await get().signOutAccount(account.key);
      if (active !== null) await get().signOut();
      else publish();
    },

    async updateProfile(changes) {
      const account = accounts.activeAccount();
      if (account === undefined) throw new Error("Sign in first.");
      await updateUser(account.client, { name: changes.name });
      const session = await accounts.currentSession();
      publish();
      if (session !== null) set({ session });
    },

    async makeLocalWorkspace(parent, name, channel, files = []) {
      const made = (await createLocalWorkspace(parent, name, channel)) as {
        name?: string;
        channels?: { path: string }[];
      };
      const madeName = made.name ?? name.trim();
      const first = made.channels?.[0]?.path;
      if (first === undefined)
        return { name: madeName, notOpened: "The workspace was made, but its first channel was not." };
      try {
        await get().openLocalVault(first);
        if (files.length > 0) await writeTemplateFiles(files, get().vault?.epoch);
        await get().seedLocalVaultIfEmpty();
        return { name: madeName };
      } catch (error) {
        return { name: madeName, notOpened: messageOf(error).replace(/\.$/, "") };
      }
    },
  };
}
