/**
 * The atlas's link checker, one per signed-in account while the atlas is open: it opens the
 * account's native atlas, sends it the workspace context, keeps it current as notes and channels
 * change, and has the sync server confirm the links that cross into channels not on this computer.
 * Every background failure is logged with an "[atlas]" line and leaves the view alone.
 */
import type { FileChange } from "../native/events";

export type AtlasScope = "all" | "work" | "personal";

/** A link the native atlas could not settle: the note that holds it and the target as written. */
export interface LinkPair {
  from: string;
  target: string;
}

/** An answer about one link as the native atlas stores it. */
export type Confirmed =
  | { kind: "note"; vault_id: string; path: string }
  | { kind: "ambiguous" }
  | { kind: "closed" }
  | { kind: "missing" }
  | { kind: "unavailable" };

/** The native atlas commands the checker uses, for one account. */
export interface AtlasCore {
  atlasOpen(account: string): Promise<unknown>;
  atlasClose(account: string): Promise<unknown>;
  atlasForget(account: string): Promise<unknown>;
  atlasSetContext(account: string, context: unknown): Promise<unknown>;
  atlasUnconfirmed(account: string, scope: AtlasScope, limit: number): Promise<unknown>;
  atlasConfirm(account: string, answers: unknown): Promise<unknown>;
  atlasNotesChanged(account: string, vault: string, paths: string[]): Promise<unknown>;
}

type Unsubscribe = () => void;

export interface LinkCheckerOptions {
  account: string;
  /** The workspace context, as it is to be sent with `atlas_set_context`. */
  readContext(): Promise<unknown>;
  /** The server's answers for link pairs ({fromDocId, target}), in the order sent. */
  confirm(pairs: { fromDocId: string; target: string }[]): Promise<unknown[]>;
  core: AtlasCore;
  onFilesChanged(listener: (changes: FileChange[], vault: string | undefined) => void): Unsubscribe;
  /** Access changes of this account (the account's change stream); absent where none is kept. */
  onAccessChanged?(listener: () => void): Unsubscribe;
  onEstateChanged(listener: () => void): Unsubscribe;
  /** Tells the view that what it shows may have changed. */
  changed(): void;
  retryMs?: number;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
  log?: (words: string, error: unknown) => void;
}

export interface LinkChecker {
  scope(scope: AtlasScope): void;
  stop(): void;
  /** Settles once the checks asked for so far have run (for tests and benchmarks). */
  idle(): Promise<void>;
}

const BATCH = 500;
const PASSES = 20;
const RETRY_MS = 300_000;

const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

/** The server's answer about one link as the native atlas stores it; null for a deferred one. */
export function confirmedOf(answer: unknown): Confirmed | null {
  const a = (answer ?? {}) as Record<string, unknown>;
  switch (a.kind) {
    case "deferred":
      return null;
    case "note": {
      const vault = text(a.channelId) ?? text(a.vault_id) ?? text(a.vaultId);
      const path = text(a.path);
      return vault !== null && path !== null ? { kind: "note", vault_id: vault, path } : { kind: "unavailable" };
    }
    case "ambiguous":
      return { kind: "ambiguous" };
    case "elsewhere":
    case "closed":
      return { kind: "closed" };
    case "none":
    case "missing":
      return { kind: "missing" };
    default:
      return { kind: "unavailable" };
  }
}

const pairsOf = (raw: unknown): LinkPair[] =>
  (Array.isArray(raw) ? raw : []).filter(
    (p): p is LinkPair => typeof p?.from === "string" && typeof p?.target === "string",
  );

export function startLinkChecker(options: LinkCheckerOptions): LinkChecker {
  const { account, core } = options;
  const retryMs = options.retryMs ?? RETRY_MS;
  const setTimer = options.setTimer ?? ((run, ms) => setTimeout(run, ms));
  const clearTimer = options.clearTimer ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
  const log = options.log ?? ((words, error) => console.warn(words, error));

  let scope: AtlasScope = "all";
  let stopped = false;
  let waiting: unknown = null;
  let running: Promise<void> | null = null;
  let again = false;
  let work: Promise<void> = Promise.resolve();

  const after = (step: () => Promise<void>) => (work = work.then(step, step));

  /** One confirmation loop; answers whether it ended deferred. */
  async function confirmLoop(): Promise<boolean> {
    for (let pass = 0; pass < PASSES; pass++) {
      if (stopped) return false;
      const pairs = pairsOf(await core.atlasUnconfirmed(account, scope, BATCH));
      if (pairs.length === 0) return false;
      let answers: unknown[];
      try {
        answers = await options.confirm(pairs.map((p) => ({ fromDocId: p.from, target: p.target })));
      } catch (error) {
        log("[atlas] links not confirmed", error);
        return true;
      }
      const taken: [LinkPair, Confirmed][] = [];
      let deferred = false;
      for (let i = 0; i < Math.min(answers.length, pairs.length); i++) {
        const confirmed = confirmedOf(answers[i]);
        if (confirmed === null) {
          deferred = true;
          break;
        }
        taken.push([pairs[i], confirmed]);
      }
      if (taken.length > 0 && !stopped) {
        await core.atlasConfirm(account, taken);
        options.changed();
      }
      if (deferred || answers.length < pairs.length) return true;
    }
    return false;
  }

  function check(): Promise<void> {
    if (stopped || waiting !== null) return Promise.resolve();
    if (running !== null) {
      again = true;
      return running;
    }
    running = (async () => {
      try {
        if (await confirmLoop()) {
          waiting = setTimer(() => {
            waiting = null;
            void check();
          }, retryMs);
        }
      } catch (error) {
        log("[atlas] links not confirmed", error);
      } finally {
        running = null;
        if (again) {
          again = false;
          void check();
        }
      }
    })();
    return running;
  }

  async function sendContext() {
    await core.atlasSetContext(account, await options.readContext());
    options.changed();
  }

  const subscriptions: Unsubscribe[] = [];
  after(async () => {
    try {
      await core.atlasOpen(account);
      await sendContext();
    } catch (error) {
      log("[atlas] context not read", error);
    }
    await check();
  });

  subscriptions.push(
    options.onFilesChanged((changes, vault) => {
      const paths = changes.filter((c) => c.kind === "modified" && c.path.endsWith(".md")).map((c) => c.path);
      if (paths.length === 0 || vault === undefined || stopped) return;
      after(async () => {
        try {
          await core.atlasNotesChanged(account, vault, paths);
          options.changed();
        } catch (error) {
          log("[atlas] notes not brought up to date", error);
        }
        await check();
      });
    }),
    options.onEstateChanged(() => {
      if (stopped) return;
      options.changed();
      void check();
    }),
  );
  if (options.onAccessChanged) {
    subscriptions.push(
      options.onAccessChanged(() => {
        if (stopped) return;
        if (waiting !== null) clearTimer(waiting);
        waiting = null;
        after(async () => {
          try {
            await core.atlasForget(account);
            await sendContext();
          } catch (error) {
            log("[atlas] access change not taken in", error);
          }
          await check();
        });
      }),
    );
  }

  return {
    scope(next) {
      scope = next;
      after(check);
    },
    stop() {
      if (stopped) return;
      stopped = true;
      if (waiting !== null) clearTimer(waiting);
      waiting = null;
      for (const unsubscribe of subscriptions) unsubscribe();
      after(() => core.atlasClose(account).then(() => undefined)).catch((error) => log("[atlas] not closed", error));
    },
    async idle() {
      await work;
      while (running !== null) await running;
    },
  };
}
