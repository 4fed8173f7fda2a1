/** The backlinks panel's rows: the notes of this channel that link here, and those of other channels. */
import type { CrossChannelContext } from "../../store/crossChannel";
import { compareNames } from "../../rules/treeSort";
import { noteFileLabel } from "../search/searchRun";

/** A backlink of this channel, as the store keeps it. */
export interface LocalBacklink {
  id?: string;
  path: string;
  title?: string;
  linkText?: string;
}

/**
 * The rows of this channel in the order of the names they show (the index lists them by title,
 * which the panel does not show), then by path.
 */
export function localRows(rows: readonly LocalBacklink[]): LocalBacklink[] {
  return [...rows].sort(
    (a, b) => compareNames(noteFileLabel(a.path), noteFileLabel(b.path)) || compareNames(a.path, b.path),
  );
}

/** A backlink from another channel of this account, labelled with where it comes from. */
export interface AcrossBacklink {
  id: string;
  path: string;
  vaultId: string;
  linkText: string;
  from: string;
}

/** The rows of `backlinks_across` from channels held here, each with its `from` label. */
export function acrossRows(answer: unknown, context: CrossChannelContext): AcrossBacklink[] {
  if (!Array.isArray(answer)) return [];
  const rows: AcrossBacklink[] = [];
  for (const row of answer as Record<string, unknown>[]) {
    const channel = context.held.find((c) => c.vaultId === row?.vaultId);
    if (channel === undefined || typeof row.path !== "string") continue;
    const from = channel.orgId === context.orgId ? channel.name : `${channel.name}, ${channel.orgName}`;
    rows.push({
      id: String(row.id ?? ""),
      path: row.path,
      vaultId: channel.vaultId,
      linkText: typeof row.linkText === "string" ? row.linkText : "",
      from,
    });
  }
  return rows;
}
