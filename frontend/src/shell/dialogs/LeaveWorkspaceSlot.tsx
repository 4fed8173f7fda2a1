/**
 * Where the shell asks before the user leaves a workspace: `askToLeave` (workspace id) puts the
 * request in a page-wide slot (from the workspace menus through `leaveFromMenu`, and from the
 * workspace settings' leave page), and `LeaveWorkspaceSlot` shows the leave confirmation for it and
 * runs the store's `leaveVault`.
 */
import { useSyncExternalStore } from "react";
import { openUrl } from "../../native/shellHelpers";
import type { AppState } from "../../store/appStateTypes";
import { boundFolders } from "../../store/boundFolders";
import { dialogSlot } from "./dialogSlot";
import { LeaveWorkspaceConfirm } from "./ConsequenceConfirm";
import { useApp, useAppStore } from "../common/storeContext";

let asked: string | null = null;
const listeners = new Set<() => void>();
const tell = () => {
  for (const listener of [...listeners]) listener();
};
const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};

/** Asks to leave the workspace `orgId`; the slot shows the confirmation. */
export function askToLeave(orgId: string): void {
  asked = orgId;
  tell();
}

/**
 * "Leave <workspace>…" of a workspace menu: a guest is asked at once; anyone else goes to the
 * workspace settings' leave page. That page is about the active workspace, so a menu opened on
 * another workspace asks about its own at once rather than about the active one.
 */
export function leaveFromMenu(state: Pick<AppState, "organizations" | "session">, orgId: string): void {
  const org = state.organizations.find((o) => o.id === orgId);
  const active = state.session?.activeOrganizationId ?? null;
  if (org !== undefined && org.role !== "guest" && orgId === active)
    dialogSlot.open({ kind: "workspace-settings", tab: "leave" });
  else askToLeave(orgId);
}

const closeAsk = () => {
  asked = null;
  tell();
};

interface Member {
  organizationId?: unknown;
  userId?: unknown;
  role?: unknown;
}

/**
 * True when the user owns `orgId` and the roster the store holds for it names no other owner. A
 * roster not loaded for that workspace names none, so an owner is then told to make another owner
 * first; the server refuses the leave of a last owner in any case.
 */
export function onlyOwner(role: unknown, orgId: string, me: string | null, members: readonly unknown[]): boolean {
  if (role !== "owner") return false;
  return !(members as Member[]).some(
    (m) => m.organizationId === orgId && m.role === "owner" && m.userId !== undefined && m.userId !== me,
  );
}

export function LeaveWorkspaceSlot() {
  const store = useAppStore();
  const orgId = useSyncExternalStore(subscribe, () => asked);
  const org = useApp((s) => (orgId === null ? null : (s.organizations.find((o) => o.id === orgId) ?? null)));
  const server = useApp((s) => s.serverUrl);
  const vaults = useApp((s) => s.vaults);
  const members = useApp((s) => s.members);
  const me = useApp((s) => (s.session?.user as { id?: string } | undefined)?.id ?? null);
  if (orgId === null || org === null) return null;
  const folders = boundFolders(server);
  const foldersHere = vaults.filter((v) => v.orgId === orgId && folders[v.id] !== undefined).length;
  const base = server.replace(/\/+$/, "");
  return (
    <LeaveWorkspaceConfirm
      key={orgId}
      workspace={org.name}
      onlyOwner={onlyOwner(org.role, orgId, me, members)}
      guest={org.role === "guest"}
      foldersHere={foldersHere}
      adminUrl={base === "" ? null : `${base}/admin/${encodeURIComponent(orgId)}`}
      openUrl={(url) => void openUrl(url).catch((e) => console.warn("[workspace] open the website failed", e))}
      leave={() => store.getState().leaveVault(orgId)}
      onClose={closeAsk}
    />
  );
}
