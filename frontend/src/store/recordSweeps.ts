/**
 * The sweeps of this computer's folder records that run with every listing refresh: gone records
 * of missing folders, stale brought-in marks and per-folder records, gone records of a reused
 * folder, the old links named "current" once per installation, then the set-up of channels left
 * without a record. May call the host's folder checks and link removal, the folder records and the
 * channel set-up.
 */
import { folderPresence, getRecentVaults, removeCurrentLinks } from "../native/commands";
import { boundFolders } from "./boundFolders";
import { requestChannelSetUp } from "./channelSetUp";
import {
  detachedHere,
  forgetFolderRecords,
  serverMap,
  writeDetachedHere,
  writeServerMap,
  type DetachedHere,
} from "./folderRecords";
import { serverOf, type FolderWork } from "./folderWork";
import { readStamp } from "./folderLookups";

/**
 * The sweeps that run with every listing refresh, each stopping when a newer refresh began: gone
 * detached-here records whose folder is missing are dropped; stale records go (brought-in marks of
 * channels no longer bound, the per-folder records of folders nothing names any more, gone records
 * of a reused folder); once per installation the old links named "current" are removed; and the
 * channels left without a record are set up.
 */
export async function sweepRecords(w: FolderWork, current: () => boolean): Promise<void> {
  const server = serverOf(w);
  const records = detachedHere();
  const present = new Map<string, string>();
  const dropped: string[] = [];
  const kept: DetachedHere[] = [];
  for (const record of records) {
    if (record.gone) {
      const presence = String(await folderPresence(record.path).catch(() => "unknown"));
      if (!current()) return;
      present.set(record.path, presence);
      if (presence === "missing") {
        dropped.push(record.path);
        continue;
      }
    }
    kept.push(record);
  }
  writeDetachedHere(kept);
  try {
    await sweepStale(w, server, present, dropped, current);
  } catch (error) {
    console.warn("[vault] the sweep of stale records failed", error);
  }
  if (!current()) return;
  if (localStorage.getItem("context.currentLinksSwept") === null) {
    try {
      const recent = await recentPaths();
      await removeCurrentLinks([
        ...new Set([...Object.values(boundFolders(server)), ...recent].filter((p) => p !== "")),
      ]);
      localStorage.setItem("context.currentLinksSwept", new Date().toISOString());
    } catch (error) {
      console.warn("[vault] couldn't remove the old current links", error);
    }
  }
  if (current()) await requestChannelSetUp(w);
}

const recentPaths = async () =>
  ((await getRecentVaults().catch(() => [])) as { path?: string }[]).map((r) => String(r.path ?? ""));

/** The stale-record step of the sweep. */
async function sweepStale(
  w: FolderWork,
  server: string,
  presence: Map<string, string>,
  dropped: string[],
  current: () => boolean,
): Promise<void> {
  const bound = boundFolders(server);
  const broughtIn = serverMap("context.broughtIn", server);
  const stale = Object.keys(broughtIn).filter((id) => bound[id] === undefined);
  if (stale.length > 0) writeServerMap("context.broughtIn", server, Object.fromEntries(stale.map((id) => [id, null])));
  const records = detachedHere();
  const named = new Set([
    ...Object.values(broughtIn),
    ...Object.values(serverMap("context.removedHere", server)).filter((p) => !/^\d{4}-\d\d-\d\dT/.test(p)),
    ...records.map((r) => r.path),
    ...dropped,
  ]);
  const recent = new Set(await recentPaths());
  if (!current()) return;
  const inUse = new Set([...Object.values(bound), ...recent, ...records.map((r) => r.path)]);
  const onScreen = w.get().vault?.path;
  for (const path of named) if (!inUse.has(path) && path !== onScreen) forgetFolderRecords(path);
  const kept: DetachedHere[] = [];
  for (const record of records) {
    if (record.gone && presence.get(record.path) === "present") {
      const stamp = await readStamp(record.path);
      if (!current()) return;
      if (stamp?.detachedFrom && stamp.detachedFrom.instance !== record.instance) continue;
    }
    kept.push(record);
  }
  if (kept.length !== records.length) writeDetachedHere(kept);
}
