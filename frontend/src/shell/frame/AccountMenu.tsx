/**
 * The sidebar's foot: the account button with its menu, and the settings button. The button shows
 * the person's face with the presence light, the name and the status. Signing out asks first with
 * the consequence confirmation.
 */
import { useId, useState } from "react";
import { personPhotoOf } from "../../rules/looks";
import { notify } from "../../bridge/notices";
import { boundFolders, listedOnScreen } from "../../store/boundFolders";
import { invitationError, invitationTitle, type InvitationPreview } from "../../store/invitations";
import { folderSyncState } from "../../store/channelSyncDots";
import { accountDescription, accountStatus, presenceLight } from "./accountButton";
import { ConsequenceConfirm } from "../dialogs/ConsequenceConfirm";
import { dialogSlot } from "../dialogs/dialogSlot";
import { PersonFace } from "../looks/Faces";
import { signOutAllWords, signOutWords } from "../dialogs/consequenceWords";
import type { MenuAnchor } from "../menus/menuPlacement";
import { ShellMenu, type MenuEntry } from "../menus/ShellMenu";
import { useApp, useAppStore } from "../common/storeContext";
import { failureText } from "../start/startTexts";
import { useSyncFacts } from "../rail/TileSyncDot";
import { platformOf } from "../common/platform";
import { shortcutLabel } from "../keys/shortcuts";

const hostOf = (url: string) => {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
};

export function AccountMenu() {
  const store = useAppStore();
  const session = useApp((s) => s.session);
  const authStatus = useApp((s) => s.authStatus);
  const channelOpen = useApp((s) => s.vault !== null);
  const server = useApp((s) => s.serverUrl);
  const [menu, setMenu] = useState<{ anchor: MenuAnchor; opener: HTMLElement } | null>(null);
  const [confirming, setConfirming] = useState<"one" | "all" | null>(null);
  const activity = useApp((s) => s.activityStatus);
  const vaults = useApp((s) => s.vaults);
  const organizations = useApp((s) => s.organizations);
  const invitations = useApp((s) => s.userInvitations) as InvitationPreview[];
  const waiting = invitations.length;
  const held = useApp((s) => s.accounts);
  const activeKey = useApp((s) => s.activeAccountKey);
  const accountCount = held.length;
  const facts = useSyncFacts();
  const described = useId();
  const user = session?.user as { id?: string; name?: string; email?: string; image?: unknown } | undefined;
  const signedIn = session !== null && authStatus !== "signed-out";
  const folders = boundFolders(server);
  const status = accountStatus({
    authStatus,
    signedIn,
    channelOpen,
    syncEnabled: facts.syncEnabled,
    syncStarting: facts.syncStarting,
    syncStatus: facts.syncStatus,
    activity,
    channels: vaults.filter((v) => folders[v.id] !== undefined).map((v) => folderSyncState(facts, folders[v.id])),
  });
  const light = presenceLight({ signedIn, syncStatus: facts.syncStatus, activity });
  const name = user?.name || user?.email || (authStatus === "unknown" ? "Account" : "Not signed in");
  const email = user?.email ?? hostOf(server);
  const inView = useApp((s) => listedOnScreen(s)?.orgId ?? null);
  const workspace = organizations.find((o) => o.id === inView) ?? null;
  const description = accountDescription({ authStatus, signedIn, name, workspace });
  // The picture: the profile of the workspace in view (else the active one), else the account's own.
  const faceOrg = workspace ?? organizations.find((o) => o.id === session?.activeOrganizationId) ?? null;
  const profile = (faceOrg?.profile ?? null) as { image?: unknown; photo?: unknown } | null;
  const photo = personPhotoOf(profile?.image ?? profile?.photo, user?.image, {
    orgId: faceOrg?.id ?? null,
    userId: user?.id ?? null,
  });
  const state = () => store.getState();
  const settingsKeys = shortcutLabel(platformOf(navigator.userAgent), ",");

  const failed = (what: string, invitation?: InvitationPreview) => (error: unknown) => {
    console.warn(`[account] ${what} failed`, error);
    notify(invitation ? invitationError(error, invitation.email, user?.email) : failureText(error), "error");
  };
  /** One radio item per account held here; one neither signed in nor offline cannot be switched to. */
  const accountEntries = (): MenuEntry[] =>
    held.map((account) => {
      const active = account.key === activeKey;
      const switchable = account.status === "signed-in" || account.status === "unreachable";
      return {
        label: account.email || account.name,
        radio: true,
        checked: active,
        disabled: !switchable,
        hint: account.status === "unreachable" ? "Offline" : account.status === "expired" ? "Signed out" : undefined,
        run: active ? () => {} : () => void state().switchAccount(account.key).catch(failed("switch account")),
      };
    });
  const entries: MenuEntry[] = [
    { kind: "heading", label: signedIn ? `${name} · ${email}${status ? ` · ${status}` : ""}` : "Not signed in" },
  ];
  if (signedIn && invitations.length > 0) {
    entries.push({ kind: "heading", label: "You're invited" });
    for (const invitation of invitations) {
      const { title } = invitationTitle(invitation);
      const workspaceName = invitation.organizationName || "a workspace";
      entries.push(
        { kind: "note", label: `${title}${invitation.inviterName ? ` · invited by ${invitation.inviterName}` : ""}` },
        {
          label: "Accept",
          hint: workspaceName,
          run: () => void state().acceptInvitation(invitation.id).catch(failed("accept invitation", invitation)),
        },
        {
          label: "Decline",
          hint: workspaceName,
          run: () => void state().declineInvitation(invitation.id).catch(failed("decline invitation")),
        },
      );
    }
    entries.push({ kind: "separator", label: "" });
  }
  if (signedIn && workspace !== null)
    entries.push({
      label: `You in ${workspace.name}`,
      hint: "Your profile",
      run: () => dialogSlot.open({ kind: "profile" }),
    });
  entries.push(
    { label: "Settings", hint: settingsKeys, run: () => dialogSlot.open({ kind: "app-settings" }) },
    { label: "Help", hint: "Guides", run: () => dialogSlot.open({ kind: "app-settings", tab: "help" }) },
  );
  if (channelOpen)
    entries.push({
      label: "Close channel",
      hint: "Back to your home page",
      // Sync stops and the channel is no longer the one to reopen at the next start.
      run: () =>
        void state()
          .closeLocalVault()
          .catch((e) => console.warn("[account] close channel failed", e)),
    });
  entries.push({ kind: "separator", label: "" });
  if (accountCount > 0) {
    entries.push({ kind: "heading", label: "Accounts on this computer" }, ...accountEntries());
    entries.push({
      label: "+ Sign in with another account",
      hint: authStatus === "offline" ? "Needs a connection" : undefined,
      run: () => state().setAuthPrompt("another-account"),
    });
    entries.push({ kind: "separator", label: "" });
  }
  if (signedIn) {
    entries.push({
      label: `Sign out of ${email}…`,
      title: "Signs this account out of this computer. Other accounts stay signed in.",
      run: () => setConfirming("one"),
    });
    if (accountCount > 1) entries.push({ label: "Sign out of all accounts…", run: () => setConfirming("all") });
  } else entries.push({ label: "Sign in", hint: "Sync & collaborate", run: () => state().setAuthPrompt("sign-in") });

  return (
    <div className="shell-foot">
      <button
        type="button"
        className="profile-button"
        aria-haspopup="menu"
        aria-expanded={menu !== null}
        aria-describedby={described}
        onClick={(e) => {
          const box = e.currentTarget.getBoundingClientRect();
          setMenu(
            menu ? null : { anchor: { x: box.left, y: box.top - 4, flipY: box.top - 4 }, opener: e.currentTarget },
          );
        }}
      >
        <span className={`profile-face${signedIn ? "" : " signed-out"}`} aria-hidden="true">
          {signedIn ? <PersonFace name={user?.name || user?.email || ""} photo={photo} size={30} /> : <OutlineFigure />}
          <span className={`presence-light ${light}`} data-light={light} />
        </span>
        <span className="profile-words">
          <span className="profile-name">{name}</span>
          {/* The email gives way first, cut with an ellipsis: the state after it stays whole. */}
          {signedIn ? (
            <span className="profile-status">
              <span className="profile-email">{email}</span>
              {status ? <span className="profile-state">{` · ${status}`}</span> : null}
            </span>
          ) : null}
        </span>
        {waiting > 0 ? <span className="invitation-dot" role="img" aria-label="Pending invitation" /> : null}
      </button>
      <span id={described} className="visually-hidden">
        {description}
      </span>
      <button
        type="button"
        className="vault-column-settings"
        title={`Settings (${settingsKeys})`}
        onClick={() => dialogSlot.open({ kind: "app-settings" })}
      >
        Settings
      </button>
      {menu ? (
        <ShellMenu
          label="Account"
          className="account-menu"
          anchor={menu.anchor}
          opener={menu.opener}
          close={() => setMenu(null)}
          entries={entries}
        />
      ) : null}
      {confirming !== null ? (
        <ConsequenceConfirm
          words={
            confirming === "all" ? signOutAllWords() : signOutWords(email, authStatus === "offline", hostOf(server))
          }
          onCancel={() => setConfirming(null)}
          onConfirm={() => {
            setConfirming(null);
            void (confirming === "all" ? state().signOutAll() : state().signOut()).catch((e) =>
              console.warn("[account] sign out failed", e),
            );
          }}
        />
      ) : null}
    </div>
  );
}

/** The face of nobody signed in: a head and shoulders in outline. */
function OutlineFigure() {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="1.6">
      <circle cx="12" cy="8.5" r="3.5" />
      <path d="M5 19.5c1.2-3.4 3.9-5 7-5s5.8 1.6 7 5" strokeLinecap="round" />
    </svg>
  );
}
