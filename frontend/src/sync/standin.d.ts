// The sync server stand-in (tests/standin/), as the sync tests drive it.
declare module "*/tests/standin/server.mjs" {
  export interface StandinFault {
    status?: number;
    retryAfter?: number | string;
    close?: number;
    reason?: string;
    on?: string;
    times?: number;
    delayMs?: number;
  }
  export interface Standin {
    url: string;
    state: {
      syncTokenSeconds: number;
      addUser(user: { email: string; name?: string }): { id: string; email: string; name: string };
      addOrg(org: { name: string; ownerId?: string }): { id: string };
      addVault(vault: { organizationId: string; name: string; access?: Record<string, string> }): { id: string };
      addNote(note: { vaultId: string; relPath: string; docId?: string }): { docId: string };
    };
    docs: {
      text(docId: string): string;
      encode(docId: string): Uint8Array;
      setText(docId: string, text: string): void;
    };
    faults: { set(route: string, fault: StandinFault): () => void; clear(route?: string): void };
    live: { close(code: number, reason?: string, docId?: string): void; count(): number };
    requests: { method: string; path: string; status: number }[];
    signIn(email: string): string;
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
