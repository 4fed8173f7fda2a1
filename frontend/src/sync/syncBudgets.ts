/**
 * The three budgets every synced channel of this page shares: resident bridges, queued inbound
 * bytes and concurrent bulk runs. Made on first use, one per page.
 */
import { BulkRunGate } from "./bulkRunGate";
import { InboundBudget } from "./inboundBudget";
import { ResidentBudget } from "./residentBudget";

export interface SyncBudgets {
  resident: ResidentBudget;
  inbound: InboundBudget;
  bulk: BulkRunGate;
  /** How long the engine lets a channel keep its bulk turn, in milliseconds. */
  turnHoldMs: number;
}

/** Resident bridges over all channels. */
const RESIDENT_CAP = 200;
/** Queued inbound bytes over all channels (32 MiB). */
const INBOUND_CEILING = 33_554_432;
/** Bulk runs at once when no channel is on screen. */
const BULK_RUNS = 2;

let budgets: SyncBudgets | null = null;

/** The page's budgets, made on the first call. */
export function syncBudgets(): SyncBudgets {
  budgets ??= {
    resident: new ResidentBudget(RESIDENT_CAP),
    inbound: new InboundBudget(INBOUND_CEILING),
    bulk: new BulkRunGate(BULK_RUNS),
    turnHoldMs: 300_000,
  };
  return budgets;
}
