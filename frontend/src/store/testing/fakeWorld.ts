// A store signed in as u1 on a fake host and a fake REST client, for the tests of opening
// workspaces and following channel folders: the host answers from the world's stamps, presence and
// folders, the server from its listing.
import { afterEach, beforeEach, vi } from "vitest";
import type { ServerClient } from "../../server/serverClient";
import type { ListedVault } from "../appStateTypes";
import { createAppStore, type AppStoreParts } from "../appStore";
import { writeServerMap } from "../folderRecords";
import { currentNotices, dismissNotice } from "../../bridge/notices";
import { idleFleet, idleScreenSync, noAccounts, type Account, type Fleet } from "../syncParts";
import { channelHost, vaultAt } from "./testHost";

export const SERVER = "https://sync.example";
let uninstall: (() => void) | undefined;

/** Clears local storage before each test and takes the fake host and notices away after it. */
export function useWorld(): void {
  beforeEach(() => localStorage.clear());
  afterEach(() => endWorld());
}

/** Takes the fake host, the mocks and the notices away. */
export function endWorld(): void {
  uninstall?.();
  uninstall = undefined;
  vi.restoreAllMocks();
  for (const n of currentNotices()) dismissNotice(n.id);
}

export { vaultAt };

export const notes: ListedVault = { id: "v1", orgId: "o1", name: "Notes", orgName: "Team", access: "edit" };

export interface World {
  stamps?: Record<string, Record<string, unknown>>;
  presence?: Record<string, string>;
  workspaceFolder?: string | null;
  moved?: string | null;
  vaults?: ListedVault[];
  role?: string;
  keptHere?: boolean;
  claimedBy?: string | null;
  /** Fleet calls over the idle fleet's. */
  fleet?: Partial<Fleet>;
  /** Screen sync calls over the double's. */
  screenSync?: Record<string, unknown>;
  /** The status of u1's account (signed in unless given). */
  accountStatus?: string;
  /** Further parts of the store. */
  parts?: AppStoreParts;
  signedIn?: boolean;
  subfolders?: Record<string, string[]>;
  /** REST answers by path, over the defaults. */
  rest?: Record<string, unknown>;
  picked?: string | null;
  /** The workspace name its folder was recorded with. */
  recordedName?: string;
  hashes?: { path: string; kind: string; sha256: string; bytes: number }[];
}

/** A store signed in as u1 on a fake host and a fake server; answers the store and what it called. */
export function world(o: World = {}) {
  const host = channelHost({ keptHere: o.keptHere });
  const presence = o.presence ?? {};
  const stamp = (path: string) => ({
    organizationId: null,
    serverVaultId: null,
    accountUserId: null,
    server: null,
    detachedFrom: null,
    broughtIn: null,
    ...(o.stamps?.[path] ?? {}),
  });
  host.answer("peek_vault_stamp", (a) => (o.stamps?.[String(a.path)] ? stamp(String(a.path)) : null));
  host.answer("folder_exists", (a) => presence[String(a.path)] === "present");
  host.answer("folder_presence", (a) => presence[String(a.path)] ?? "missing");
  host.answer("open_vault_in_root", (a) => vaultAt(String(a.path)));
  host.answer("open_vault", (a) => vaultAt(String(a.path)));
  host.answer("get_workspace_folder", () => o.workspaceFolder ?? null);
  host.answer("find_moved_vault_folder", () => o.moved ?? null);
  host.answer("get_recent_vaults", () => []);
  host.answer("list_vaults_root_dirs", () => []);
  host.answer("list_workspace_folders", () => []);
  host.answer("home_dir", () => "/home/ada");
  host.answer("peek_vaults_root", () => "/home/ada/Tavlen");
  host.answer("cloud_sync_service", () => null);
  host.answer("list_tags", () => []);
  host.answer("detach_vault_folder", () => null);
  host.answer("pick_folder", () => o.picked ?? null);
  host.answer("folder_note_hashes", () => o.hashes ?? []);
  host.answer("mark_brought_in", () => true);
  host.answer("remove_current_links", () => null);
  host.answer("get_workspace_folder_name", () => o.recordedName ?? null);
  host.answer("list_subfolders", (a) => ({
    folders: (o.subfolders?.[String(a.path)] ?? []).map((name) => ({ name })),
  }));
  host.answer("bring_in_check", (a) => ({
    path: a.path,
    refusal: null,
    census: { notes: 3, pictures: 0, bytes: 10, leftOut: [], skippedFolders: [] },
    ceiling: null,
    syncTool: null,
  }));
  uninstall = host.install();
  const session = { user: { id: "u1", email: "ada@example.test", name: "Ada" }, activeOrganizationId: "o1" };
  const rest: string[] = [];
  const client = {
    getToken: () => "token",
    request: async (method: string, path: string) => {
      rest.push(`${method} ${path}`);
      if (o.rest?.[path] !== undefined) return { data: o.rest[path] };
      if (path === "/api/auth/get-session")
        return { data: { user: session.user, session: { activeOrganizationId: "o1" } } };
      if (path === "/api/vaults")
        return { data: { vaults: (o.vaults ?? [notes]).map((v) => ({ ...v, organizationId: v.orgId })) } };
      if (path === "/api/orgs/mine")
        return { data: { organisations: [{ id: "o1", name: "Team", role: o.role ?? "owner" }] } };
      return { data: {} };
    },
  } as unknown as ServerClient;
  const account = {
    key: `${SERVER}|u1`,
    userId: "u1",
    email: "ada@example.test",
    status: o.accountStatus ?? "signed-in",
    client,
    organisations: [],
  };
  const other = { key: `${SERVER}|u2`, userId: "u2", email: "bo@example.test", status: "signed-in", organisations: [] };
  const accounts = {
    ...noAccounts(SERVER),
    accounts: () => [account, other] as unknown as Account[],
    activeKey: () => account.key,
    activeAccount: () => account as unknown as Account,
  };
  const enabled: unknown[] = [];
  const sessions: unknown[] = [];
  const screenSync = {
    ...idleScreenSync(),
    enable: async (s: unknown, channel: unknown) => (sessions.push(s), enabled.push(channel), { ok: true }),
    ...o.screenSync,
  };
  const fleet = { ...idleFleet(), claim: () => o.claimedBy ?? null, ...o.fleet };
  const store = createAppStore({ screenSync, fleet, accounts, fleetPassDelayMs: 60_000, ...o.parts });
  store.setState({
    authStatus: o.signedIn === false ? "signed-out" : "signed-in",
    session: o.signedIn === false ? null : session,
    serverUrl: SERVER,
    vaults: o.vaults ?? [notes],
    organizations: [{ id: "o1", name: "Team", role: o.role ?? "owner" }],
  });
  return { store, host, enabled, rest, sessions };
}

export const bind = (vaultId: string, path: string) =>
  writeServerMap("context.vaultFolders", SERVER, { [vaultId]: path });
export const owner = (vaultId: string, userId: string) =>
  writeServerMap("context.folderAccount", SERVER, { [vaultId]: userId });
export const texts = () => currentNotices().map((n) => n.text);
