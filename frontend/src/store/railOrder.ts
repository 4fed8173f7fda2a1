/**
 * The user's own order of workspaces on the rail and of channels in a workspace's column: shown at
 * once, then saved for the user's other computers. Saves run one per key at a time; a save asked
 * for while one runs replaces any other waiting save of its key, and everyone waiting gets the
 * outcome of the save that ran.
 */
import { saveRailOrder as putRailOrder } from "../server/endpoints";
import type { ServerClient } from "../server/serverClient";
import type { AppState } from "./appStateTypes";
import { notify } from "../bridge/notices";

export interface RailOrderActions {
  /** Saves the rail's order: each row's position is its index in the whole rail. */
  saveRailOrder(rows: { orgId: string; accountKey: string | null }[]): Promise<void>;
  /** Saves the order of a workspace's channels: each listed channel takes its index. */
  saveVaultOrder(orgId: string, vaultIds: string[]): Promise<void>;
}

export interface RailOrderContext {
  set(partial: Partial<AppState> | ((state: AppState) => Partial<AppState>)): void;
  get(): AppState;
  /** The signed-in accounts with their clients; `active` marks the active one. */
  accounts(): { key: string; client: ServerClient; active: boolean; signedIn: boolean }[];
}

const NOT_SAVED = "The new order is shown here, but it could not be saved for your other computers.";

/** A sender that runs one save per key at a time, the latest waiting save replacing the others. */
export function latestSaveSender() {
  const running = new Map<string, Promise<void>>();
  const waiting = new Map<
    string,
    { run: () => Promise<void>; done: Promise<void>; settle: (p: Promise<void>) => void }
  >();
  const start = (key: string, run: () => Promise<void>): Promise<void> => {
    const done = run().finally(() => {
      running.delete(key);
      const next = waiting.get(key);
      if (next !== undefined) {
        waiting.delete(key);
        next.settle(start(key, next.run));
      }
    });
    running.set(key, done);
    return done;
  };
  return (key: string, run: () => Promise<void>): Promise<void> => {
    if (!running.has(key)) return start(key, run);
    const queued = waiting.get(key);
    if (queued !== undefined) {
      queued.run = run;
      return queued.done;
    }
    let settle!: (p: Promise<void>) => void;
    const done = new Promise<void>((resolve, reject) => (settle = (p) => p.then(resolve, reject)));
    waiting.set(key, { run, done, settle });
    return done;
  };
}

export function railOrderActions(ctx: RailOrderContext): RailOrderActions {
  const send = latestSaveSender();
  const failed = (what: string) => (error: unknown) => {
    console.warn(`[rail] saving the ${what}' order failed`, error);
    notify(NOT_SAVED, "error");
  };
  return {
    async saveRailOrder(rows) {
      const accounts = ctx.accounts();
      const active = accounts.find((a) => a.active);
      const position = new Map(rows.map((row, i) => [`${row.accountKey}|${row.orgId}`, i]));
      if (active !== undefined) {
        ctx.set((state) => ({
          organizations: state.organizations.map((o) => {
            const at = position.get(`${active.key}|${o.id}`);
            return at === undefined ? o : { ...o, position: at };
          }),
        }));
      }
      const saves = accounts
        .filter((a) => a.signedIn)
        .map((account) => {
          const organisations = rows.flatMap((row, i) =>
            row.accountKey === account.key ? [{ id: row.orgId, position: i }] : [],
          );
          if (organisations.length === 0) return Promise.resolve();
          return send(`orgs|${account.key}`, async () => {
            await putRailOrder(account.client, { organisations });
          }).catch(failed("organisations"));
        });
      await Promise.all(saves);
    },

    async saveVaultOrder(orgId, vaultIds) {
      const at = new Map(vaultIds.map((id, i) => [id, i]));
      ctx.set((state) => ({
        vaults: state.vaults.map((v) => (at.has(v.id) ? { ...v, position: at.get(v.id) } : v)),
      }));
      const active = ctx.accounts().find((a) => a.active);
      if (active === undefined) return;
      const vaults = vaultIds.map((id, position) => ({ id, position }));
      await send(`vaults|${active.key}|${orgId}`, async () => {
        await putRailOrder(active.client, { vaults });
      }).catch(failed("vaults"));
    },
  };
}
