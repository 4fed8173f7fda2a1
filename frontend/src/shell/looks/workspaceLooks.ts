/**
 * Paints the looks of the workspace on screen on the root element: `data-org-colour`,
 * `data-org-accent` (absent without an accent) and the accent's style variables for the theme
 * painted (`data-theme`), again whenever the workspace, its choices or the theme change.
 */
import { accentVariables, workspaceLooks } from "../../rules/looks";
import type { AppStoreApi } from "../../store/appStore";
import type { AppState } from "../../store/appStateTypes";
import { channelIdOnScreen } from "../../store/serverScope";

/** The workspace on screen: that of the channel on screen, else the session's active one. */
function workspaceOnScreen(state: AppState) {
  const channelId = channelIdOnScreen(state);
  const orgId = state.vaults.find((v) => v.id === channelId)?.orgId ?? state.session?.activeOrganizationId ?? null;
  return state.organizations.find((o) => o.id === orgId) ?? null;
}

/**
 * Paints the looks of a state on `root`. A change of theme alone (`themeOnly`) repaints only the
 * accent's variables, which depend on it, and leaves the root alone while no workspace is on screen.
 */
function paintWorkspaceLooks(state: AppState, root: HTMLElement, themeOnly = false): void {
  const workspace = workspaceOnScreen(state);
  const variables = Object.keys(accentVariables("violet", false));
  if (workspace === null) {
    if (themeOnly) return;
    root.removeAttribute("data-org-colour");
    root.removeAttribute("data-org-accent");
    for (const name of variables) root.style.removeProperty(name);
    return;
  }
  const personal = workspace.personal as { colour?: unknown; accent?: unknown } | null | undefined;
  const looks = workspaceLooks(workspace as { colour?: unknown; accent?: unknown }, personal);
  root.setAttribute("data-org-colour", looks.colour);
  if (looks.accent === null) {
    root.removeAttribute("data-org-accent");
    for (const name of variables) root.style.removeProperty(name);
    return;
  }
  root.setAttribute("data-org-accent", looks.accent);
  const dark = root.getAttribute("data-theme") === "dark";
  for (const [name, value] of Object.entries(accentVariables(looks.accent, dark))) root.style.setProperty(name, value);
}

/** Keeps the root painted; answers the unsubscribe. */
export function followWorkspaceLooks(store: AppStoreApi, root: HTMLElement = document.documentElement): () => void {
  const paint = () => paintWorkspaceLooks(store.getState(), root);
  paint();
  const stop = store.subscribe((state, before) => {
    if (
      state.organizations !== before.organizations ||
      state.session !== before.session ||
      state.vault !== before.vault ||
      state.vaults !== before.vaults
    )
      paint();
  });
  const theme = new MutationObserver(() => paintWorkspaceLooks(store.getState(), root, true));
  theme.observe(root, { attributes: true, attributeFilter: ["data-theme"] });
  return () => {
    stop();
    theme.disconnect();
  };
}
