/**
 * What the Sync page's issues read besides the store's sync state: the on-screen session's failure
 * lists (re-read on each change notice), the note and history sizes the statistics measured, and
 * whether the viewer owns the workspace.
 */
import { useEffect, useMemo, useState } from "react";
import type { SyncFailures } from "../../sync/channelSyncSession";
import { useApp, useAppStore } from "../common/storeContext";
import type { IssueInputs } from "./syncIssues";

const NONE: SyncFailures = { registry: [], content: [] };

/** The on-screen session's failures, kept current. */
function useFailureLists(): SyncFailures {
  const sync = useAppStore().parts.screenSync;
  const [failures, setFailures] = useState<SyncFailures>(() => sync.syncFailures?.() ?? NONE);
  useEffect(() => {
    const read = () => setFailures(sync.syncFailures?.() ?? NONE);
    read();
    return sync.onSyncFailures?.(read);
  }, [sync]);
  return failures;
}

interface SizeRow {
  path?: unknown;
  docId?: unknown;
  bytes?: unknown;
}

/** A lookup of `bytes` by `key` over the statistics' rows. */
function sizesBy(rows: unknown, key: "path" | "docId"): (id: string) => number | null {
  const sizes = new Map<string, number>();
  for (const row of Array.isArray(rows) ? (rows as SizeRow[]) : []) {
    if (typeof row?.[key] === "string" && typeof row.bytes === "number") sizes.set(row[key] as string, row.bytes);
  }
  return (id) => sizes.get(id) ?? null;
}

type FailureInputs = Required<Pick<IssueInputs, "failures" | "noteBytes" | "historyBytes" | "viewerIsOwner">>;

/** The issue inputs of the failure lists, given the channel's statistics (null until read). */
export function useSyncFailures(stats: object | null): FailureInputs {
  const failures = useFailureLists();
  const members = useApp((s) => s.members);
  const me = useApp((s) => s.session?.user.id ?? null);
  const sizes = stats as { largestNotes?: unknown; heaviestHistory?: unknown } | null;
  const noteBytes = useMemo(() => sizesBy(sizes?.largestNotes, "path"), [sizes]);
  const historyBytes = useMemo(() => sizesBy(sizes?.heaviestHistory, "docId"), [sizes]);
  const viewerIsOwner = (members as { userId?: unknown; role?: unknown }[]).some(
    (m) => m?.role === "owner" && m.userId === me && me !== null,
  );
  return { failures, noteBytes, historyBytes, viewerIsOwner };
}
