// The sync server stand-in the tests start (tests/standin/), as far as the page's tests use it.
declare module "*/tests/standin/server.mjs" {
  export interface Fault {
    status?: number;
    code?: string;
    message?: string;
    body?: unknown;
    headers?: Record<string, string>;
    retryAfter?: number | string;
    delayMs?: number;
    silent?: boolean;
    afterCalls?: number;
    times?: number;
    close?: number;
    reason?: string;
    on?: string;
    match?: (call: {
      method: string;
      path: string;
      query: URLSearchParams;
      body: unknown;
      userId: string | null;
    }) => boolean;
  }
  export interface StandinNote {
    docId: string;
    vaultId: string;
    relPath: string;
    folderId: string | null;
    revision: number;
  }
  export interface StandinFolder {
    id: string;
    vaultId: string;
    path: string;
    name: string;
    parentId: string | null;
  }
  export type StandinFault = Fault;
  export interface StandinUser {
    id: string;
    email: string;
    name: string;
  }
  export interface Standin {
    url: string;
    state: {
      syncTokenSeconds: number;
      addUser(user: { email: string; password?: string; name?: string }): StandinUser;
      addOrg(org: { name: string; ownerId?: string }): { id: string };
      addVault(vault: { organizationId: string; name: string; access?: Record<string, string> }): { id: string };
      addNote(note: { vaultId: string; relPath: string; docId?: string; folderId?: string | null }): StandinNote;
      userByEmail(email: string): StandinUser | undefined;
      addMember(orgId: string, userId: string, role?: string): void;
      notes: Map<string, StandinNote>;
      folders: Map<string, StandinFolder>;
      notesOf(vaultId: string): StandinNote[];
      foldersOf(vaultId: string): StandinFolder[];
      users: Map<string, StandinUser>;
      orgs: Map<string, { id: string; name: string; members: Map<string, string> }>;
      vaults: Map<
        string,
        { id: string; name: string; organizationId: string; rootFrozen: boolean; access: Map<string, string> }
      >;
      sessions: Map<string, { userId: string }>;
      /** Ends the session of this token on the server. */
      expireSession(token: string): void;
      folders: Map<string, { id: string; vaultId: string; path: string; name: string; parentId: string | null }>;
      /** Pictures by id (routes/pictures.mjs). */
      pictures: Map<
        string,
        {
          id: string;
          vaultId: string;
          path: string;
          folderId: string | null;
          sha256: string;
          size: number;
          bytes: Uint8Array;
        }
      >;
      /** Shares by id (routes/shares.mjs). */
      shares?: Map<
        string,
        {
          id: string;
          resourceType: string;
          resourceId: string;
          principalType: string;
          principalId: string | null;
          permission: string;
        }
      >;
      /** The saved rail order per user (the shares area adds it). */
      railOrders?: Map<string, { organisations: unknown[]; vaults: unknown[] }>;
      /** A workspace's storage use and a user's AI connectors (the storage area adds them). */
      orgStorage?: Map<string, Record<string, unknown>>;
      aiConnectors?: Map<string, { id: string; name: string }[]>;
      browserUser: StandinUser | null;
      browserError: string | null;
      /** Template bundles by id (the making area serves them). */
      templates: Map<string, unknown>;
    };
    docs: {
      text(docId: string): string;
      encode(docId: string): Uint8Array;
      setText(docId: string, text: string): void;
    };
    faults: { set(route: string, fault: Fault): () => void; clear(route?: string): void };
    live: { close(code: number, reason?: string, docId?: string): void; count(): number };
    requests: { method: string; path: string; query: string; status: number; auth: boolean }[];
    signIn(email: string, password?: string): string;
    /** The account change streams (changes.mjs). */
    changes: {
      send(userId: string | undefined, event: string, data?: unknown): void;
      silence(userId: string | undefined, quiet?: boolean): void;
      end(userId?: string): void;
      count(userId?: string): number;
    };
    /** Stops answering, keeping the records; `up` answers again on the same port. */
    down(): Promise<void>;
    up(): Promise<void>;
    stop(): Promise<void>;
  }
  export function startStandin(options?: { port?: number; beatMs?: number; areas?: unknown[] }): Promise<Standin>;
}

declare module "*/tests/standin/routes/live_faults.mjs" {
  export function closeInProtocol(live: unknown, docId: string, reason: string): number;
  export function register(router: unknown, context: unknown): void;
}

declare module "*/tests/standin/live_note.mjs" {
  import type { Standin } from "*/tests/standin/server.mjs";
  export function addLiveNote(standin: Standin): {
    userId: string;
    vaultId: string;
    docId: string;
    token: string;
    mint(docId: string): Promise<{ token: string; readOnly?: boolean }>;
  };
}

declare module "*/tests/standin/routes/pictures.mjs" {
  export interface StandinPicture {
    id: string;
    path: string;
    sha256: string;
    size: number;
    folderId: string | null;
  }
  export function addPicture(
    state: unknown,
    picture: { vaultId: string; path: string; bytes: Uint8Array | string; folderId?: string | null },
  ): StandinPicture;
  export function setPictureCheck(
    state: unknown,
    vaultId: string,
    check: { items?: unknown[]; hidden?: number; done?: boolean },
  ): void;
  export function register(router: unknown, context: unknown): void;
}
