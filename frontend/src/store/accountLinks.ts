/**
 * Links from the account e-mails: an address confirmed (`verified`) or a password reset, and
 * sending the confirmation e-mail again.
 */
import { sendVerificationEmail } from "../server/endpoints";
import { serverLabel } from "../rules/appLinks";
import type { AppState } from "./appStateTypes";
import { notify } from "../bridge/notices";
import type { ServerScope } from "./serverScope";
import type { AccountManager } from "./syncParts";

export interface AccountLinkActions {
  handleAccountLink(kind: string): Promise<void>;
  resendVerificationEmail(): Promise<void>;
}

export interface AccountLinkContext {
  set(partial: Partial<AppState>): void;
  get(): AppState & {
    checkConnection?(): Promise<AppState["authStatus"]>;
    setAuthPrompt?(prompt: AppState["authPrompt"]): void;
    signOut?(): Promise<void>;
  };
  scope: ServerScope;
  accounts: AccountManager;
}

export const EMAIL_CONFIRMED_SIGN_IN = "Email confirmed. Sign in to continue.";
export const EMAIL_CONFIRMED = "Email confirmed. Thanks!";
export const PASSWORD_UPDATED = "Password updated.";
export const PASSWORD_UPDATED_SIGN_IN = "Password updated. Sign in with your new password.";
export const NOT_SIGNED_IN = "Not signed in";
export const needsConnection = (server: string) =>
  `This link needs a connection to ${serverLabel(server)}. Open it again when you’re back online.`;

export function accountLinkActions(ctx: AccountLinkContext): AccountLinkActions {
  const { set, get, scope, accounts } = ctx;

  function signInAgain(): void {
    get().setAuthPrompt?.("sign-in");
    notify(PASSWORD_UPDATED_SIGN_IN, "neutral");
  }

  return {
    async handleAccountLink(kind) {
      const status = get().authStatus;
      if (kind === "verified") {
        if (status !== "signed-in") return void notify(EMAIL_CONFIRMED_SIGN_IN, "neutral");
        const session = await accounts.currentSession().catch(() => null);
        if (session !== null) set({ session });
        notify(EMAIL_CONFIRMED, "success");
        return;
      }
      if (status === "offline") {
        const after = (await get().checkConnection?.()) ?? "offline";
        if (after === "signed-in") notify(PASSWORD_UPDATED, "success");
        else if (after === "offline") notify(needsConnection(get().serverUrl), "error");
        else signInAgain();
        return;
      }
      if (status === "signed-in") return void notify(PASSWORD_UPDATED, "success");
      if (get().session !== null) await get().signOut?.();
      signInAgain();
    },

    async resendVerificationEmail() {
      const email = get().session?.user.email;
      const client = scope.client();
      if (!email || client === null) throw new Error(NOT_SIGNED_IN);
      await sendVerificationEmail(client, email);
    },
  };
}
