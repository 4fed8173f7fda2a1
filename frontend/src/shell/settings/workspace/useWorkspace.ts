/**
 * The current server workspace as its settings pages read it: its record, the person's role in it
 * (the workspace's role, else their member role, else member), its members, the person, the
 * server address and the active account's REST client. The roster is read again when a page that
 * shows it mounts.
 */
import { useEffect, useMemo } from "react";
import type { ServerClient } from "../../../server/serverClient";
import { useApp, useAppStore } from "../../common/storeContext";
import { peopleOf, readRole, type Person, type Role } from "./workspaceWords";

type Org = { id: string; name: string; [key: string]: unknown };

export interface CurrentWorkspace {
  org: Org;
  role: Role;
  people: Person[];
  members: readonly unknown[];
  me: { id: string | null; email: string; name: string };
  serverUrl: string;
  client(): ServerClient | undefined;
}

/** The current workspace, or null when no server workspace is current; `roster` reads the members on mount. */
export function useWorkspace(options: { roster?: boolean } = {}): CurrentWorkspace | null {
  const store = useAppStore();
  const org = useApp((s) => s.organizations.find((o) => o.id === s.session?.activeOrganizationId) ?? null);
  const members = useApp((s) => s.members);
  const user = useApp((s) => s.session?.user ?? null);
  const serverUrl = useApp((s) => s.serverUrl);
  const orgId = org?.id ?? null;
  const roster = options.roster === true;
  useEffect(() => {
    if (roster && orgId !== null)
      store
        .getState()
        .refreshRoster()
        .catch((e: unknown) => console.warn("[workspace settings] the members could not be read", e));
  }, [store, roster, orgId]);
  return useMemo(() => {
    if (org === null) return null;
    const people = peopleOf(members, org.id);
    const me = { id: user?.id ?? null, email: user?.email ?? "", name: user?.name ?? "" };
    const role = readRole(org.role ?? people.find((p) => p.userId === me.id)?.role);
    return { org, role, people, members, me, serverUrl, client: () => store.parts.accounts.activeAccount()?.client };
  }, [org, members, user, serverUrl, store]);
}
