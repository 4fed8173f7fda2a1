/**
 * The sidebar's foot: the account button with its menu, and the settings button. Signing out asks
 * first with the consequence confirmation.
 */
import { useState } from "react";
import { ConsequenceConfirm } from "./ConsequenceConfirm";
import { signOutWords } from "./consequenceWords";
import type { MenuAnchor } from "./menuPlacement";
import { ShellMenu, type MenuEntry } from "./ShellMenu";
import { useApp, useAppStore } from "./storeContext";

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
  const [confirming, setConfirming] = useState(false);
  const user = session?.user as { name?: string; email?: string } | undefined;
  const signedIn = session !== null && authStatus !== "signed-out";
  const status = authStatus === "offline" ? "Offline" : signedIn ? "Online" : "";
  const name = user?.name || user?.email || (authStatus === "unknown" ? "Account" : "Not signed in");
  const email = user?.email ?? hostOf(server);
  const state = () => store.getState();

  const entries: MenuEntry[] = [
    { kind: "heading", label: signedIn ? `${name} · ${email}${status ? ` · ${status}` : ""}` : "Not signed in" },
    { label: "Settings", hint: "Ctrl+,", run: () => state().requestSettings("computer") },
    { label: "Help", hint: "Guides", run: () => state().requestSettings("help") },
  ];
  if (channelOpen)
    entries.push({ label: "Close channel", hint: "Back to your home page", run: () => state().setVault(null) });
  entries.push({ kind: "separator", label: "" });
  if (signedIn)
    entries.push({
      label: `Sign out of ${email}…`,
      title: "Signs this account out of this computer. Other accounts stay signed in.",
      run: () => setConfirming(true),
    });
  else entries.push({ label: "Sign in", hint: "Sync & collaborate", run: () => state().setAuthPrompt("sign-in") });

  return (
    <div className="shell-foot">
      <button
        type="button"
        className="profile-button"
        aria-haspopup="menu"
        aria-expanded={menu !== null}
        onClick={(e) => {
          const box = e.currentTarget.getBoundingClientRect();
          setMenu(
            menu ? null : { anchor: { x: box.left, y: box.top - 4, flipY: box.top - 4 }, opener: e.currentTarget },
          );
        }}
      >
        <span className="profile-name">{name}</span>
        {signedIn ? <span className="profile-status">{`${email}${status ? ` · ${status}` : ""}`}</span> : null}
      </button>
      <button
        type="button"
        className="vault-column-settings"
        title="Settings (Ctrl+,)"
        onClick={() => state().requestSettings("computer")}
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
      {confirming ? (
        <ConsequenceConfirm
          words={signOutWords(email, authStatus === "offline", hostOf(server))}
          onCancel={() => setConfirming(false)}
          onConfirm={() => {
            setConfirming(false);
            void state()
              .signOut()
              .catch((e) => console.warn("[account] sign out failed", e));
          }}
        />
      ) : null}
    </div>
  );
}
