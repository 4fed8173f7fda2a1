// The stand-in's in-memory records: accounts, sessions, workspaces (organisations), channels
// (vaults) with their members, the note and folder registries, and the tokens it mints.
import crypto from "node:crypto";

const b64url = (buf) => Buffer.from(buf).toString("base64url");
const newId = (prefix) => `${prefix}_${crypto.randomBytes(8).toString("hex")}`;

/** The whole server state; tests reach it as `standin.state`. */
export function createState() {
  const secret = crypto.randomBytes(32);
  const s = {
    users: new Map(), // id → {id, email, name, password, emailVerified}
    sessions: new Map(), // token → {id, userId, activeOrganizationId, expiresAt}
    orgs: new Map(), // id → {id, name, slug, members: Map(userId → role)}
    vaults: new Map(), // id → {id, name, organizationId, access: Map(userId → "write"|"read"), seq}
    notes: new Map(), // docId → {docId, vaultId, relPath, folderId, title, …, revision}
    folders: new Map(), // id → {id, vaultId, path, name, parentId, color}
    vaultSyncTokens: new Map(), // token → {userId, vaultId}
    syncTokens: new Map(), // jti → {userId, docId, vaultId, readOnly}
    desktopCodes: new Map(), // code → {userId, challenge}
    invitations: new Map(), // id → {id, email, role, organizationId, inviterId, status, expiresAt, sent}
    versions: new Map(), // docId → [{id, createdAt, createdBy, content}], oldest first
    tombstones: new Map(), // vaultId → {notes: Set(docId), folders: Set(folder id)} deleted from its registries
    checkpoints: new Map(), // vaultId → [{id, label, createdAt, createdBy, notes: [{docId, relPath, folderId, content}]}]
    publicLinks: new Map(), // docId → {url, withheld?, withheldBy?, addressLost?, pictures: [picture ids shown]}
    notePictures: new Map(), // docId → [{id, name, hidden?}]: the pictures in the note now
    pictures: new Map(), // id → {id, vaultId, path, folderId, sha256, size, bytes} (routes/pictures.mjs)
    publishedPictures: new Map(), // docId → [{id, name}]: the pictures its public page shows
    pictureChecks: new Map(), // vaultId → {done, items, hidden}: the check of pictures at the channel's top (routes/pictures.mjs)
    authMethods: { emailPassword: true, passwordReset: true, invitationEmail: true, google: true, microsoft: false, orgCreation: true },
    /** Who a browser sign-in signs in when the start request has no `login_hint`. */
    browserUser: null,
    /** An `error` value a browser sign-in answers instead of a code ("not_invited", …). */
    browserError: null,
    templates: new Map(), // id → template bundle, as GET /api/templates/{id} answers it
    templateLibrary: { version: "1.0.0" },
    /** Lifetime of live-session tokens in seconds. */
    syncTokenSeconds: 600,
  };

  const publicUser = (u) => ({ id: u.id, email: u.email, name: u.name, emailVerified: u.emailVerified ?? true });

  const api = Object.assign(s, {
    publicUser,
    addUser({ email, password = "password", name = "" }) {
      const user = { id: newId("u"), email, password, name };
      s.users.set(user.id, user);
      return user;
    },
    userByEmail: (email) => [...s.users.values()].find((u) => u.email.toLowerCase() === String(email).toLowerCase()),
    addOrg({ name, ownerId, slug = name.toLowerCase().replace(/[^a-z0-9]+/g, "-") }) {
      const org = { id: newId("org"), name, slug, members: new Map() };
      if (ownerId) org.members.set(ownerId, "owner");
      s.orgs.set(org.id, org);
      return org;
    },
    /** Keeps `bytes` as the member's photo in the workspace; its profile names it by address and version. */
    setProfilePhoto(orgId, userId, bytes, type = "image/png") {
      const org = s.orgs.get(orgId);
      org.photos ??= new Map();
      org.profiles ??= new Map();
      const version = crypto.createHash("sha256").update(bytes).digest("hex").slice(0, 16);
      org.photos.set(userId, { bytes: new Uint8Array(bytes), type });
      const image = `/api/orgs/${org.id}/members/${userId}/profile/photo?v=${version}`;
      const profile = { ...(org.profiles.get(userId) ?? {}), image };
      org.profiles.set(userId, profile);
      return profile;
    },
    addMember(orgId, userId, role = "member") {
      s.orgs.get(orgId).members.set(userId, role);
    },
    /** A channel; every member of its workspace may write unless `access` says otherwise. */
    addVault({ organizationId, name, access }) {
      const vault = { id: newId("v"), name, organizationId, access: new Map(), seq: 0, aiAllowed: true, rootFrozen: false };
      const org = s.orgs.get(organizationId);
      if (access) for (const [u, level] of Object.entries(access)) vault.access.set(u, level);
      else if (org) for (const u of org.members.keys()) vault.access.set(u, "write");
      s.vaults.set(vault.id, vault);
      return vault;
    },
    /** "write", "read" or null. */
    accessOf(userId, vaultId) {
      return s.vaults.get(vaultId)?.access.get(userId) ?? null;
    },
    orgsOf: (userId) => [...s.orgs.values()].filter((o) => o.members.has(userId)),
    addNote({ vaultId, relPath, docId = crypto.randomUUID(), folderId = null, title = null, createdBy = null }) {
      const now = new Date().toISOString();
      const note = {
        docId, vaultId, relPath, folderId, title, createdBy, createdAt: now,
        lastEditedAt: now, lastEditedBy: createdBy, lastEditedByName: null,
        color: null, executable: false, former_paths: [], revision: 1,
      };
      s.notes.set(docId, note);
      return note;
    },
    /**
     * Gives a note a new path; the path it leaves joins its former paths (once), and a path it takes
     * again is no former path of it any more.
     */
    moveNote(note, relPath) {
      if (relPath === note.relPath) return;
      note.former_paths = [...note.former_paths.filter((p) => p !== relPath && p !== note.relPath), note.relPath];
      note.relPath = relPath;
    },
    notesOf: (vaultId) => [...s.notes.values()].filter((n) => n.vaultId === vaultId),
    foldersOf: (vaultId) => [...s.folders.values()].filter((f) => f.vaultId === vaultId),

    /** A new session token for a user. */
    openSession(userId) {
      const token = b64url(crypto.randomBytes(24));
      const org = api.orgsOf(userId)[0];
      s.sessions.set(token, { id: newId("s"), userId, activeOrganizationId: org?.id ?? null, expiresAt: new Date(Date.now() + 30 * 864e5).toISOString() });
      return token;
    },
    /** The session of a bearer token, or null. */
    sessionOf: (token) => (token ? (s.sessions.get(token) ?? null) : null),
    /** Ends a session: its token answers 401 from now on. */
    expireSession(token) {
      s.sessions.delete(token);
    },
    mintVaultSyncToken(userId, vaultId) {
      const token = `vs.${b64url(crypto.randomBytes(18))}`;
      s.vaultSyncTokens.set(token, { userId, vaultId });
      return token;
    },
    /** A JWT-shaped token (header.payload.signature) whose payload carries `exp`. */
    mintSyncToken({ userId, docId, vaultId, readOnly }) {
      const jti = newId("t");
      const exp = Math.floor(Date.now() / 1000) + s.syncTokenSeconds;
      const head = b64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
      const body = b64url(JSON.stringify({ sub: userId, docId, vaultId, readOnly, exp, jti }));
      const sig = b64url(crypto.createHmac("sha256", secret).update(`${head}.${body}`).digest());
      s.syncTokens.set(jti, { userId, docId, vaultId, readOnly });
      return `${head}.${body}.${sig}`;
    },
    /** The claims of a live-session token that this server minted and that has not expired. */
    readSyncToken(token) {
      const [head, body, sig] = String(token).split(".");
      if (!head || !body || !sig) return null;
      const want = b64url(crypto.createHmac("sha256", secret).update(`${head}.${body}`).digest());
      if (want !== sig) return null;
      const claims = JSON.parse(Buffer.from(body, "base64url").toString());
      if (claims.exp * 1000 <= Date.now() || !s.syncTokens.has(claims.jti)) return null;
      return { ...claims, userId: claims.sub };
    },
    newCode() {
      return b64url(crypto.randomBytes(18));
    },
  });
  return api;
}
