// The sync server stand-in the tests start (tests/standin/server.mjs), as far as the tests use it.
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
  }
  export interface StandinUser {
    id: string;
    email: string;
    name: string;
  }
  export interface Standin {
    url: string;
    state: {
      addUser(user: { email: string; password?: string; name?: string }): StandinUser;
      addOrg(org: { name: string; ownerId?: string }): { id: string };
      addVault(vault: { organizationId: string; name: string }): { id: string };
      addNote(note: { vaultId: string; relPath: string; docId?: string }): { docId: string };
      sessions: Map<string, { userId: string }>;
      browserUser: StandinUser | null;
      browserError: string | null;
    };
    faults: { set(route: string, fault: Fault): () => void; clear(route?: string): void };
    requests: { method: string; path: string; query: string; status: number; auth: boolean }[];
    signIn(email: string, password?: string): string;
    stop(): Promise<void>;
  }
  export function startStandin(options?: { port?: number }): Promise<Standin>;
}
