// The sync server's endpoints as the page uses them: one operation per endpoint over a
// `ServerClient`. An id in a path is one percent-encoded segment.
import { parseFileTypeList, type FileTypeList } from "../native/fileTypes";
import { readTemplateBundle, type TemplateBundle } from "../rules/templateBundle";
import { orgCreationOffered } from "./records";
import { ApiError, TEMPLATE_OWNER_HEADER, TIMEOUTS, type ServerClient } from "./serverClient";

type Rec = Record<string, unknown>;
const seg = encodeURIComponent;
const isObject = (v: unknown): v is Rec => typeof v === "object" && v !== null && !Array.isArray(v);
const list = <T = unknown>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const key = (data: unknown, k: string): unknown => (isObject(data) ? data[k] : undefined);

async function data<T = unknown>(
  c: ServerClient,
  method: string,
  path: string,
  options?: Parameters<ServerClient["request"]>[2],
): Promise<T> {
  return (await c.request<T>(method, path, options)).data;
}

/** Tries `path`; on 404 once more at the older path. */
async function withFallback<T>(first: () => Promise<T>, older: () => Promise<T>): Promise<T> {
  try {
    return await first();
  } catch (error) {
    if (error instanceof ApiError && error.status === 404) return older();
    throw error;
  }
}

// ---- tokens ----

/** A live-session token for a note: {token, readOnly, vaultId}. */
export const syncToken = (c: ServerClient, docId: string) =>
  data<{ token: string; readOnly: boolean; vaultId: string }>(c, "POST", "/api/sync-token", { body: { docId } });

/** A channel socket token: {token}. */
export const vaultSyncToken = (c: ServerClient, vaultId: string) =>
  data<{ token: string }>(c, "POST", "/api/vault-sync-token", { body: { vaultId } });

// ---- registry ----

const tombstonesOf = (d: unknown) => (Array.isArray(key(d, "tombstones")) ? (key(d, "tombstones") as unknown[]) : null);

export async function listNoteRegistry(c: ServerClient, vaultId: string) {
  const d = await data(c, "GET", "/api/notes", { query: { vaultId }, timeoutMs: TIMEOUTS.registry });
  return { notes: list<Rec>(key(d, "notes")), tombstones: tombstonesOf(d) };
}

export async function createNote(
  c: ServerClient,
  body: { vaultId: string; relPath: string; title: string | null; folderId: string | null; docId?: string | null },
) {
  const { docId, ...rest } = body;
  const r = await c.request<Rec>("POST", "/api/notes", { body: docId ? { ...rest, docId } : rest });
  return { ...(isObject(r.data) ? r.data : {}), created: r.status === 201 };
}
export const updateNote = (c: ServerClient, docId: string, patch: Rec) =>
  data<Rec>(c, "PATCH", `/api/notes/${seg(docId)}`, { body: patch });
export async function deleteNote(c: ServerClient, docId: string, options: { expectedRevision?: number | string } = {}) {
  await c.request("DELETE", `/api/notes/${seg(docId)}`, { query: { expectedRevision: options.expectedRevision } });
}

export async function listFolderRegistry(c: ServerClient, vaultId: string) {
  const d = await data(c, "GET", "/api/folders", { query: { vaultId }, timeoutMs: TIMEOUTS.registry });
  return { folders: list<Rec>(key(d, "folders")), tombstones: tombstonesOf(d) };
}
export const createFolder = (
  c: ServerClient,
  body: { vaultId: string; name: string; path: string; parentId: string | null },
) => data<{ id: string; path: string }>(c, "POST", "/api/folders", { body });
export const updateFolder = (c: ServerClient, id: string, patch: Rec) =>
  data<Rec>(c, "PATCH", `/api/folders/${seg(id)}`, { body: patch });
export async function deleteFolder(
  c: ServerClient,
  id: string,
  expect?: { notes: string[]; folders: string[]; pictures: string[] },
) {
  await c.request("DELETE", `/api/folders/${seg(id)}`, expect ? { body: { expect } } : {});
}

/** The ids of `docIds` the account cannot reach. */
export async function accessCheck(c: ServerClient, vaultId: string, docIds: string[]): Promise<string[]> {
  const options = { body: { docIds }, timeoutMs: TIMEOUTS.long };
  const d = await withFallback(
    () => data(c, "POST", "/api/notes/access-check", options),
    () => data(c, "POST", `/api/vaults/${seg(vaultId)}/access-check`, options),
  );
  return list<string>(key(d, "none"));
}
export const confirmEmptyNotes = async (c: ServerClient, vaultId: string, docIds: string[]) =>
  list<string>(
    key(await data(c, "POST", `/api/vaults/${seg(vaultId)}/notes/confirm-empty`, { body: { docIds } }), "confirmed"),
  );
export const noteTextHashes = async (c: ServerClient, vaultId: string, docIds: string[]) =>
  list<Rec>(
    key(
      await data(c, "POST", `/api/vaults/${seg(vaultId)}/note-hashes`, { body: { docIds }, timeoutMs: TIMEOUTS.long }),
      "notes",
    ),
  );
export const uploadHealth = (c: ServerClient, vaultId: string) =>
  data(c, "GET", `/api/vaults/${seg(vaultId)}/upload-health`);
export const pausedWrites = async (c: ServerClient, vaultId: string) =>
  list<Rec>(key(await data(c, "GET", `/api/vaults/${seg(vaultId)}/paused-writes`), "paused"));
export const resumePausedWrites = async (c: ServerClient, vaultId: string, id: string) =>
  key(
    await data(c, "POST", `/api/vaults/${seg(vaultId)}/paused-writes/${seg(id)}/release`, { body: {} }),
    "released",
  ) === true;

/** The workspace's file types; a list that does not read throws. */
export async function getOrgFileTypes(c: ServerClient, orgId: string): Promise<FileTypeList> {
  const parsed = parseFileTypeList(await data(c, "GET", `/api/orgs/${seg(orgId)}/file-types`));
  if (!parsed) throw new Error("The server's list of file types could not be read");
  return parsed;
}

// ---- pictures and links ----

export const listVaultPictures = async (c: ServerClient, vaultId: string) =>
  list<Rec>(key(await data(c, "GET", `/api/vaults/${seg(vaultId)}/pictures`), "pictures"));
export const uploadPicture = (
  c: ServerClient,
  vaultId: string,
  folderId: string | null,
  name: string,
  bytes: Uint8Array,
) =>
  c.pictureWrite(
    "POST",
    `/api/vaults/${seg(vaultId)}/pictures`,
    { "x-name": encodeURIComponent(name), ...(folderId ? { "x-folder-id": folderId } : {}) },
    bytes,
  );
export const replacePicture = (c: ServerClient, id: string, bytes: Uint8Array, baseSha: string) =>
  c.pictureWrite("PUT", `/api/pictures/${seg(id)}`, { "x-base-sha256": baseSha }, bytes);
export const deletePicture = (c: ServerClient, id: string, baseSha: string) =>
  c.pictureWrite("DELETE", `/api/pictures/${seg(id)}`, { "x-base-sha256": baseSha });
export const movePicture = (c: ServerClient, id: string, folderId: string | null, name: string, baseSha: string) =>
  c.pictureWrite("POST", `/api/pictures/${seg(id)}/move`, { "x-base-sha256": baseSha }, null, { folderId, name });
export const downloadPicture = (c: ServerClient, id: string) => c.downloadPicture(id);
export const movePictureBesideNote = async (c: ServerClient, id: string) =>
  key(await data(c, "POST", `/api/pictures/${seg(id)}/move-beside-note`), "picture");
export const pictureCheck = (c: ServerClient, vaultId: string) =>
  data(c, "GET", `/api/vaults/${seg(vaultId)}/picture-check`);
export async function pictureCheckDone(c: ServerClient, vaultId: string) {
  await c.request("POST", `/api/vaults/${seg(vaultId)}/picture-check/done`);
}
export const pictureReach = (c: ServerClient, docId: string) =>
  data(c, "GET", `/api/notes/${seg(docId)}/picture-reach`);
export const resolveLink = (c: ServerClient, fromDocId: string, target: string) =>
  data(c, "POST", "/api/links/resolve", { body: { fromDocId, target }, timeoutMs: TIMEOUTS.resolve });
export const confirmLinks = async (c: ServerClient, pairs: unknown[]) =>
  list(key(await data(c, "POST", "/api/links/confirm", { body: { pairs }, timeoutMs: TIMEOUTS.long }), "answers"));

// ---- channels ----

/** The account's channels; an answer without its `vaults` list is a failed read, never an empty list. */
export async function listVaults(c: ServerClient): Promise<Rec[]> {
  const vaults = key(await data(c, "GET", "/api/vaults"), "vaults");
  if (!Array.isArray(vaults)) throw new ApiError(0, "The server's channel list could not be read");
  return vaults as Rec[];
}
export const createVault = (c: ServerClient, body: { name: string; organizationId: string; posture?: string }) =>
  data<{ id: string; name: string }>(c, "POST", "/api/vaults", { body });
export const updateVaultSettings = (c: ServerClient, vaultId: string, patch: Rec) =>
  data(c, "PATCH", `/api/vaults/${seg(vaultId)}`, { body: patch });
export const deleteVaultForEveryone = (c: ServerClient, vaultId: string, options: { onlyIfEmpty?: boolean } = {}) =>
  data(c, "DELETE", `/api/vaults/${seg(vaultId)}`, { query: { onlyIfEmpty: options.onlyIfEmpty ? 1 : undefined } });
export const listCheckpoints = async (c: ServerClient, vaultId: string) =>
  list<Rec>(key(await data(c, "GET", `/api/vaults/${seg(vaultId)}/checkpoints`), "checkpoints"));
export const createCheckpoint = (c: ServerClient, vaultId: string, label?: string) =>
  data(c, "POST", `/api/vaults/${seg(vaultId)}/checkpoints`, { body: label ? { label } : {} });
export async function deleteCheckpoint(c: ServerClient, vaultId: string, id: string) {
  await c.request("DELETE", `/api/vaults/${seg(vaultId)}/checkpoints/${seg(id)}`);
}
export const revertToCheckpoint = (c: ServerClient, vaultId: string, id: string, confirmDeletes?: boolean) =>
  data(c, "POST", `/api/vaults/${seg(vaultId)}/checkpoints/${seg(id)}/revert`, {
    ...(confirmDeletes !== undefined ? { body: { confirmDeletes } } : {}),
  });

// ---- versions ----

export const listNoteVersions = async (c: ServerClient, docId: string) =>
  list<Rec>(key(await data(c, "GET", `/api/notes/${seg(docId)}/versions`), "versions"));
export const getNoteVersion = (c: ServerClient, docId: string, version: string) =>
  data(c, "GET", `/api/notes/${seg(docId)}/versions/${seg(version)}`);
export const revertNoteToVersion = (c: ServerClient, docId: string, version: string) =>
  data(c, "POST", `/api/notes/${seg(docId)}/versions/${seg(version)}/revert`);
export const resetNoteHistory = (c: ServerClient, docId: string, content: string) =>
  data(c, "POST", `/api/notes/${seg(docId)}/reset-crdt`, { body: { content } });

// ---- accounts ----

/** A signed-in user as the server answers it. */
export interface ServerUser {
  id: string;
  email: string;
  name?: string | null;
}
export interface SignedIn {
  user: ServerUser;
  token: string;
}

async function signedIn(c: ServerClient, path: string, body: Rec): Promise<SignedIn> {
  const r = await c.request<Rec>("POST", path, { body, captureAuthToken: true });
  const token = r.authToken ?? (typeof key(r.data, "token") === "string" ? (key(r.data, "token") as string) : null);
  if (token) c.setToken(token);
  return { user: key(r.data, "user") as ServerUser, token: token ?? "" };
}

export const signUp = (c: ServerClient, body: { name: string; email: string; password: string }) =>
  signedIn(c, "/api/auth/sign-up/email", body);
export const signIn = (c: ServerClient, body: { email: string; password: string }) =>
  signedIn(c, "/api/auth/sign-in/email", body);

/** Signs out on the server; the client's token is dropped whatever happened. */
export async function signOut(c: ServerClient): Promise<void> {
  try {
    await c.request("POST", "/api/auth/sign-out", { body: {}, timeoutMs: TIMEOUTS.account });
  } finally {
    c.setToken(null);
  }
}

export interface ServerSession {
  user: ServerUser;
  activeOrganizationId: string | null;
}

/** The session of the client's token, or null (none at once without a token). */
export async function getSession(c: ServerClient): Promise<ServerSession | null> {
  if (!c.getToken()) return null;
  let d: unknown;
  try {
    d = await data(c, "GET", "/api/auth/get-session", { timeoutMs: TIMEOUTS.account });
  } catch (error) {
    if (error instanceof ApiError && (error.status === 401 || error.status === 403) && isObject(error.body))
      return null;
    throw error;
  }
  if (d === null || d === undefined) return null;
  if (isObject(d) && isObject(d.user)) {
    const active = isObject(d.session) ? d.session.activeOrganizationId : undefined;
    return { user: d.user as unknown as ServerUser, activeOrganizationId: typeof active === "string" ? active : null };
  }
  throw new ApiError(0, "Unexpected get-session response shape");
}

export interface AuthMethods {
  emailPassword: boolean;
  google: boolean;
  microsoft: boolean;
  passwordReset: boolean;
  invitationEmail: boolean;
  orgCreation: boolean;
  reachable: boolean;
}

/** The sign-in methods the server offers. */
export async function getAuthMethods(c: ServerClient): Promise<AuthMethods> {
  try {
    const d = await data<Rec>(c, "GET", "/api/auth-methods", { timeoutMs: TIMEOUTS.account });
    const on = (k: string) => isObject(d) && Boolean(d[k]);
    return {
      emailPassword: isObject(d) && d.emailPassword === true,
      google: on("google"),
      microsoft: on("microsoft"),
      passwordReset: on("passwordReset"),
      invitationEmail: on("invitationEmail"),
      orgCreation: orgCreationOffered(d),
      reachable: true,
    };
  } catch (error) {
    const answered = error instanceof ApiError;
    return {
      emailPassword: answered,
      google: false,
      microsoft: false,
      passwordReset: false,
      invitationEmail: false,
      orgCreation: false,
      reachable: answered,
    };
  }
}

/** Exchanges a browser sign-in's code; the token becomes the client's. */
export const exchangeDesktopCode = (c: ServerClient, code: string, verifier: string) =>
  signedIn(c, "/api/desktop-auth/exchange", { code, code_verifier: verifier });

export const updateUser = (c: ServerClient, changes: Rec) =>
  data(c, "POST", "/api/auth/update-user", { body: changes });
export const requestPasswordReset = (c: ServerClient, email: string) =>
  data(c, "POST", "/api/password-reset/request", { body: { email } });
export const sendVerificationEmail = (c: ServerClient, email: string) =>
  data(c, "POST", "/api/auth/send-verification-email", { body: { email, callbackURL: "/email-verified" } });

// ---- templates ----

export async function listTemplates(c: ServerClient) {
  const d = await c.templateRequest("/api/templates", TIMEOUTS.templateList);
  const library = key(d, "library");
  return { library: isObject(library) ? library : { version: "" }, templates: list<Rec>(key(d, "templates")) };
}
export async function getTemplateBundle(c: ServerClient, id: string, owner?: string): Promise<TemplateBundle> {
  const d = await c.templateRequest(
    `/api/templates/${seg(id)}`,
    TIMEOUTS.long,
    owner ? { [TEMPLATE_OWNER_HEADER]: owner } : {},
  );
  return readTemplateBundle(d, new TextEncoder().encode(JSON.stringify(d)).length);
}

// ---- workspaces ----

/** The account's workspaces, the first of each id kept. */
export async function listOrganizations(c: ServerClient): Promise<Rec[]> {
  const found = await withFallback(
    async () => list<Rec>(key(await data(c, "GET", "/api/orgs/mine"), "organisations")),
    async () => list<Rec>(await data(c, "GET", "/api/auth/organization/list")),
  );
  const seen = new Set<unknown>();
  return found.filter((o) => !seen.has(o.id) && seen.add(o.id));
}
export async function listUserInvitations(c: ServerClient): Promise<Rec[]> {
  const d = await withFallback(
    () => data(c, "GET", "/api/invitations/mine"),
    () => data(c, "GET", "/api/auth/organization/list-user-invitations"),
  );
  return Array.isArray(d) ? (d as Rec[]) : list<Rec>(key(d, "invitations"));
}
export const createOrganization = (c: ServerClient, body: { name: string; slug: string }) =>
  data(c, "POST", "/api/auth/organization/create", { body });
export const setActiveOrganization = (c: ServerClient, organizationId: string) =>
  data(c, "POST", "/api/auth/organization/set-active", { body: { organizationId } });
export const listOrganisationVaults = async (c: ServerClient, orgId: string) =>
  list<Rec>(key(await data(c, "GET", `/api/orgs/${seg(orgId)}/vaults`), "vaults"));

// ---- AI connector ----

export async function listMcpConnections(c: ServerClient) {
  const d = await data(c, "GET", "/api/mcp/tokens");
  return { tokens: list<Rec>(key(d, "tokens")), tools: list<Rec>(key(d, "tools")) };
}
export const createMcpToken = (c: ServerClient, name: string, options: Rec = {}) =>
  data(c, "POST", "/api/mcp/tokens", { body: { name, ...options } });
export const replaceMcpToken = (c: ServerClient, id: string) => data(c, "POST", `/api/mcp/tokens/${seg(id)}/replace`);
export async function revokeMcpToken(c: ServerClient, id: string) {
  await c.request("DELETE", `/api/mcp/tokens/${seg(id)}`);
}
export const listAiConnectors = async (c: ServerClient) =>
  list<Rec>(key(await data(c, "GET", "/api/mcp/connectors"), "connectors"));
export async function disconnectAiConnector(c: ServerClient, id: string) {
  await c.request("DELETE", `/api/mcp/connectors/${seg(id)}`);
}

/** True for the roles that manage a workspace. */
export const managesWorkspace = (role: unknown): boolean => role === "owner" || role === "admin";

// ---- workspaces, further ----

const listOr = (d: unknown, k: string): Rec[] => (Array.isArray(d) ? (d as Rec[]) : list<Rec>(key(d, k)));

export const listMembers = async (c: ServerClient, orgId?: string) =>
  listOr(await data(c, "GET", "/api/auth/organization/list-members", { query: { organizationId: orgId } }), "members");
export const inviteMember = (c: ServerClient, body: { email: string; role: string; organizationId: string }) =>
  data(c, "POST", "/api/auth/organization/invite-member", { body });
export const listInvitations = async (c: ServerClient, orgId: string) =>
  listOr(
    await data(c, "GET", "/api/auth/organization/list-invitations", { query: { organizationId: orgId } }),
    "invitations",
  );
const invitationCall = (path: string) => (c: ServerClient, invitationId: string) =>
  data(c, "POST", `/api/auth/organization/${path}`, { body: { invitationId } });
export const acceptInvitation = invitationCall("accept-invitation");
export const rejectInvitation = invitationCall("reject-invitation");
export const previewInvitation = (c: ServerClient, id: string) => data(c, "GET", `/api/invitations/${seg(id)}/preview`);
export const sendInvitationEmail = (c: ServerClient, id: string) => data(c, "POST", `/api/invitations/${seg(id)}/send`);
export const deleteRemoteVault = (c: ServerClient, orgId: string) => data(c, "DELETE", `/api/orgs/${seg(orgId)}`);
export const removeMember = (c: ServerClient, orgId: string, userId: string) =>
  data(c, "DELETE", `/api/orgs/${seg(orgId)}/members/${seg(userId)}`);
export const leaveVault = (c: ServerClient, orgId: string) => data(c, "POST", `/api/orgs/${seg(orgId)}/leave`);
export const updateMemberRole = (c: ServerClient, orgId: string, userId: string, role: string) =>
  data(c, "PATCH", `/api/orgs/${seg(orgId)}/members/${seg(userId)}`, { body: { role } });
export const memberLabels = async (c: ServerClient, orgId: string) =>
  key(await data(c, "GET", `/api/orgs/${seg(orgId)}/member-labels`), "labels");
export const setMemberLabel = (c: ServerClient, orgId: string, userId: string, label: string | null) =>
  data(c, "PUT", `/api/orgs/${seg(orgId)}/members/${seg(userId)}/label`, { body: { label } });
export const setOrganisationColour = async (c: ServerClient, orgId: string, colour: string, accent?: string | null) =>
  key(
    await data(c, "PUT", `/api/orgs/${seg(orgId)}/colour`, {
      body: accent === undefined ? { colour } : { colour, accent },
    }),
    "colour",
  );
export const renameOrganisation = async (c: ServerClient, orgId: string, name: string) =>
  key(await data(c, "PUT", `/api/orgs/${seg(orgId)}/name`, { body: { name } }), "name");
export const setMyWorkspaceSettings = async (c: ServerClient, orgId: string, settings: Rec) =>
  key(await data(c, "PUT", `/api/orgs/${seg(orgId)}/personal`, { body: settings }), "personal") ?? null;
export const listOrganisationProfiles = async (c: ServerClient, orgId: string) =>
  list<Rec>(key(await data(c, "GET", `/api/orgs/${seg(orgId)}/profiles`), "profiles"));
export const updateMyProfile = async (
  c: ServerClient,
  orgId: string,
  profile: { displayName?: string; jobTitle?: string },
) => key(await data(c, "PUT", `/api/orgs/${seg(orgId)}/profile`, { body: profile }), "profile");
export const uploadMyProfilePhoto = async (c: ServerClient, orgId: string, blob: Blob) =>
  key(await c.putImage(`/api/orgs/${seg(orgId)}/profile/photo`, blob), "profile");
export const removeMyProfilePhoto = (c: ServerClient, orgId: string) =>
  data(c, "DELETE", `/api/orgs/${seg(orgId)}/profile/photo`);
export const uploadOrganisationIcon = async (c: ServerClient, orgId: string, blob: Blob) =>
  key(await c.putImage(`/api/orgs/${seg(orgId)}/icon`, blob), "icon");
export const getOrgStorage = async (c: ServerClient, orgId: string) =>
  key(await data(c, "GET", `/api/orgs/${seg(orgId)}/storage`), "storage");
/** The workspaces that ended while the account was in them, each with its id and name ("" when not told). */
export const endedWorkspaces = async (c: ServerClient): Promise<{ id: string; name: string }[]> =>
  list<Rec>(key(await data(c, "GET", "/api/me/ended-workspaces"), "workspaces")).flatMap((r) => {
    const id = [r.id, r.orgId, r.organizationId].find((v): v is string => typeof v === "string" && v !== "");
    return id === undefined ? [] : [{ id, name: typeof r.name === "string" ? r.name : "" }];
  });
export const saveRailOrder = (
  c: ServerClient,
  order: { organisations: unknown[] } | { vaults: { id: string; position: number }[] },
) => data(c, "PUT", "/api/me/rail-order", { body: order });
export const atlasContext = async (c: ServerClient) =>
  list<Rec>(key(await data(c, "GET", "/api/atlas/context"), "workspaces"));
export const setAtlasMark = (c: ServerClient, orgId: string, mark: unknown) =>
  data(c, "PUT", `/api/me/workspaces/${seg(orgId)}/atlas`, { body: mark });

// ---- channel settings and access ----

/** The four ways a channel is seen, in the order they are offered. */
const POSTURES = ["private", "by_request", "readonly", "open"] as const;
export type Posture = (typeof POSTURES)[number];
const postureOr = (v: unknown): Posture | null =>
  typeof v === "string" && (POSTURES as readonly string[]).includes(v) ? (v as Posture) : null;

export async function purgeFormerNames(c: ServerClient, vaultId: string, name?: string) {
  await c.request("DELETE", `/api/vaults/${seg(vaultId)}/former-names`, name === undefined ? {} : { body: { name } });
}
export const setMyChannelAi = (c: ServerClient, vaultId: string, on: boolean) =>
  data(c, "PUT", `/api/vaults/${seg(vaultId)}/my-ai`, { body: { on } });
export async function getOrgAiDefault(c: ServerClient, orgId: string): Promise<boolean> {
  const on = key(await data(c, "GET", `/api/orgs/${seg(orgId)}/ai-default`), "on");
  if (typeof on !== "boolean") throw new Error("The server's answer could not be read");
  return on;
}
export const setOrgAiDefault = async (c: ServerClient, orgId: string, on: boolean) =>
  key(await data(c, "PUT", `/api/orgs/${seg(orgId)}/ai-default`, { body: { on } }), "on");
export const getDefaultChannelPosture = async (c: ServerClient, orgId: string) =>
  postureOr(key(await data(c, "GET", `/api/orgs/${seg(orgId)}/channel-defaults`), "defaultChannelPosture"));
export const setDefaultChannelPosture = async (c: ServerClient, orgId: string, posture: Posture) =>
  postureOr(
    key(
      await data(c, "PUT", `/api/orgs/${seg(orgId)}/channel-defaults`, { body: { defaultChannelPosture: posture } }),
      "defaultChannelPosture",
    ),
  );
export async function listAccessTree(c: ServerClient, vaultId: string) {
  const d = await data(c, "GET", `/api/vaults/${seg(vaultId)}/access-tree`);
  return { folders: list<Rec>(key(d, "folders")), notes: list<Rec>(key(d, "notes")) };
}
export const listShares = async (c: ServerClient, resourceType: string, resourceId: string) =>
  list<Rec>(key(await data(c, "GET", "/api/shares", { query: { resourceType, resourceId } }), "shares"));
export const listVaultShares = (c: ServerClient, vaultId: string) => listShares(c, "vault", vaultId);
export const createShare = (
  c: ServerClient,
  body: {
    resourceType: string;
    resourceId: string;
    principalType: "org" | "user" | "team";
    principalId?: string;
    permission: string;
  },
) => data(c, "POST", "/api/shares", { body });
export async function revokeShare(c: ServerClient, id: string) {
  await c.request("DELETE", `/api/shares/${seg(id)}`);
}
export const inviteGuest = (c: ServerClient, orgId: string, invitation: Rec) =>
  data(c, "POST", `/api/orgs/${seg(orgId)}/guest-invitations`, { body: invitation });
export async function vaultPeople(c: ServerClient, vaultId: string) {
  const d = await data<Rec>(c, "GET", `/api/vaults/${seg(vaultId)}/people`);
  return { ...(isObject(d) ? d : {}), people: list<Rec>(key(d, "people")), teams: list<Rec>(key(d, "teams")) };
}
export const listVaultTeams = async (c: ServerClient, vaultId: string) =>
  list<Rec>(key(await data(c, "GET", `/api/vaults/${seg(vaultId)}/teams`), "teams"));
export async function getTeamAccess(c: ServerClient, vaultId: string) {
  const d = await data(c, "GET", `/api/vaults/${seg(vaultId)}/team-access`);
  return {
    mode: (key(d, "mode") as string | undefined) ?? "private",
    description: key(d, "description") ?? null,
    grantId: key(d, "grantId") ?? null,
    overrides: list(key(d, "overrides")),
  };
}
export async function setTeamAccess(c: ServerClient, vaultId: string, mode: string) {
  const d = await data(c, "PUT", `/api/vaults/${seg(vaultId)}/team-access`, { body: { mode } });
  return {
    mode: (key(d, "mode") as string | undefined) ?? mode,
    cleared: (key(d, "cleared") as number | undefined) ?? 0,
    disconnectedDocs: (key(d, "disconnectedDocs") as number | undefined) ?? 0,
    postureChanged: (key(d, "postureChanged") as boolean | undefined) ?? true,
  };
}
export const resolveAccess = async (c: ServerClient, resourceType: string, resourceId: string) => ({
  members: list<Rec>(
    key(await data(c, "GET", "/api/resolve-access", { query: { resourceType, resourceId } }), "members"),
  ),
});
export const requestAccess = async (c: ServerClient, vaultId: string, note?: string) =>
  key(await data(c, "POST", `/api/vaults/${seg(vaultId)}/access-requests`, { body: note ? { note } : {} }), "request");
export const listAccessRequests = async (c: ServerClient, vaultId: string) =>
  list<Rec>(key(await data(c, "GET", `/api/vaults/${seg(vaultId)}/access-requests`), "requests"));
export const decideAccessRequest = (c: ServerClient, id: string, decision: unknown) =>
  data(c, "POST", `/api/access-requests/${seg(id)}/decide`, { body: decision });
export const myAccessRequests = async (c: ServerClient) =>
  list<Rec>(key(await data(c, "GET", "/api/me/access-requests"), "requests"));
export const setVaultIcon = async (c: ServerClient, vaultId: string, glyph: string, colour: string) =>
  key(await data(c, "PUT", `/api/vaults/${seg(vaultId)}/icon`, { body: { glyph, colour } }), "icon");
export const uploadVaultIcon = async (c: ServerClient, vaultId: string, blob: Blob) =>
  key(await c.putImage(`/api/vaults/${seg(vaultId)}/icon/image`, blob), "icon");
export async function clearVaultIcon(c: ServerClient, vaultId: string) {
  await c.request("DELETE", `/api/vaults/${seg(vaultId)}/icon`);
}

// ---- public links ----

export const createPublicLink = (c: ServerClient, docId: string) =>
  data(c, "POST", `/api/notes/${seg(docId)}/public-link`);
export const getPublicLink = async (c: ServerClient, docId: string) =>
  key(await data(c, "GET", `/api/notes/${seg(docId)}/public-link`), "link") ?? null;
export const publicLinkChanges = (c: ServerClient, docId: string) =>
  data(c, "GET", `/api/notes/${seg(docId)}/public-link/update`);
export const updatePublicLink = (c: ServerClient, docId: string, changes?: unknown) =>
  data(c, "PUT", `/api/notes/${seg(docId)}/public-link`, changes === undefined ? {} : { body: changes });
export async function revokePublicLink(c: ServerClient, docId: string) {
  await c.request("DELETE", `/api/notes/${seg(docId)}/public-link`);
}
