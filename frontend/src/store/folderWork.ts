/**
 * What the folder and opening actions share: the store, the sync parts they drive, the sync
 * waiters, the page's one folder rename, and small readers of the signed-in account.
 */
import type { ServerClient } from "../server/serverClient";
import type { ChannelSeeder } from "../sync/channelSeed";
import type { AppStore } from "./appStoreType";
import type { AppState } from "./appStateTypes";
import type { AccountManager, Fleet, ScreenSync } from "./syncParts";

/** One channel-folder rename at a time in the page; opening or switching channels waits for it. */
export class RenameLock {
  private running: Promise<unknown> | null = null;

  get busy(): boolean {
    return this.running !== null;
  }

  /** Resolves once no rename runs. */
  async idle(): Promise<void> {
    while (this.running !== null) await this.running.catch(() => {});
  }

  /** Runs `work` as the page's one rename; refuses while another runs. */
  async run<T>(work: () => Promise<T>): Promise<T> {
    if (this.running !== null) throw new Error("A channel's folder is being renamed. Try again in a moment.");
    const running = work();
    this.running = running;
    try {
      return await running;
    } finally {
      this.running = null;
    }
  }
}

export interface FolderWork {
  set(partial: Partial<AppState> | ((state: AppState) => Partial<AppState>)): void;
  get(): AppStore;
  accounts: AccountManager;
  screenSync: ScreenSync;
  fleet: Fleet;
  renames: RenameLock;
  /** Releases everything waiting for sync of the channel on screen. */
  releaseWaiters(): void;
  /** Turns sync of the channel on screen off; a start still under way is dropped. */
  disableSync(): void;
  /** Counts `disableSync` calls, so a start can tell it was overtaken. */
  syncTurn(): number;
  /** The page's seeder of new channels' first notes, for its notice and landing note. */
  seeder?: ChannelSeeder;
}

export const messageOf = (error: unknown): string =>
  typeof error === "string"
    ? error
    : error instanceof Error
      ? error.message
      : error !== null && typeof error === "object" && "message" in error
        ? String(error.message)
        : String(error);

/** The server address the records are kept for. */
export const serverOf = (w: FolderWork) => w.get().serverUrl || w.accounts.getServerUrl();

/** The signed-in user's id, or null. */
export const userIdOf = (w: FolderWork) => w.get().session?.user.id ?? null;

/** The active account's REST client; refuses without a signed-in account. */
export function clientOf(w: FolderWork): ServerClient {
  const account = w.accounts.activeAccount();
  if (account === undefined) throw new Error("Sign in first.");
  return account.client;
}

/** The host's key of a workspace's folder record. */
export const workspaceKeyOf = (w: FolderWork, orgId: string) => ({
  server: serverOf(w),
  orgId,
  accountUserId: userIdOf(w) ?? "",
  orgName: w.get().organizations.find((o) => o.id === orgId)?.name ?? null,
});

/** A home folder shown as "~" in a sentence. */
export const homeShown = (path: string) =>
  path.replace(/^(\/Users\/[^/]+|\/home\/[^/]+|[A-Za-z]:\\Users\\[^\\]+)(?=$|[\\/])/, "~");
