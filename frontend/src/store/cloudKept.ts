/**
 * A channel's folder kept by a file-sync service: the state's `cloudSync` for the folder on screen,
 * and a warning once per folder per run. May call the host's check and the notices.
 */
import { cloudSyncService } from "../native/commands";
import { PRODUCT_NAME as PRODUCT } from "../rules/product";
import { notify } from "../bridge/notices";
import type { FolderWork } from "./folderWork";

const cloudWarned = new Set<string>();

/** Sets `cloudSync` for the folder, warning once per folder per run when a file-sync service keeps it. */
export async function checkCloudSync(w: FolderWork, path: string): Promise<void> {
  const service = await cloudSyncService(path).catch(() => null);
  if (w.get().vault?.path !== path) return;
  w.set({ cloudSync: service });
  if (service === null || cloudWarned.has(path)) return;
  cloudWarned.add(path);
  notify(
    `This channel's folder is kept by ${service}. ${PRODUCT} keeps an index database inside it, and a sync service copying that database while ${PRODUCT} is writing to it can damage the channel. A folder outside ${service} is safer; ${PRODUCT}'s own sync is what keeps your notes on your other computers.`,
    "error",
  );
}
