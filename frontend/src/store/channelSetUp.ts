/**
 * Setting up channels left without a record: a bound channel whose folder lies directly in its
 * workspace's folder either already carries this channel's identity record (it only gets this user
 * recorded as its owner) or, present and holding nothing, is given the record through a short-lived
 * background channel. Runs coalesce: asked again while running, it runs once more; it waits for a
 * landing under way.
 */
import {
  closeBackgroundVault,
  folderHoldsNothing,
  folderPresence,
  getVaultConfig,
  openBackgroundVault,
  setVaultConfig,
} from "../native/commands";
import { serverAddress } from "../sync/storageKeys";
import { boundFolders } from "./boundFolders";
import { parentOf } from "./folderNames";
import { folderOwnerOf, recordOwner } from "./folderRecords";
import { serverOf, userIdOf, type FolderWork } from "./folderWork";
import { readStamp, workspaceFolderOf } from "./folderLookups";

const runners = new WeakMap<FolderWork, { running: Promise<void> | null; again: boolean }>();

/**
 * Asks for the set-up of channels left without a record; answers when the run it joined has
 * ended. One run at a time per store: asked while running, it runs once more afterwards.
 */
export function requestChannelSetUp(w: FolderWork): Promise<void> {
  let runner = runners.get(w);
  if (runner === undefined) runners.set(w, (runner = { running: null, again: false }));
  const r = runner;
  if (r.running !== null) {
    r.again = true;
    return r.running;
  }
  r.running = (async () => {
    try {
      do {
        r.again = false;
        await landed(w);
        try {
          if ((await setUpChannels(w)) > 0) w.fleet.runPass();
        } catch (error) {
          console.warn("[vault] setting up channels left unset failed", error);
        }
      } while (r.again);
    } finally {
      r.running = null;
    }
  })();
  return r.running;
}

/** Resolves once no landing after sign-in is under way. */
function landed(w: FolderWork): Promise<void> {
  return new Promise((done) => {
    const check = () => {
      if (w.get().landingVault) return false;
      done();
      return true;
    };
    if (check()) return;
    const timer = setInterval(() => void (check() && clearInterval(timer)), 50);
  });
}

/** Sets up the signed-in user's bound channels left without a record; answers how many it set up. */
async function setUpChannels(w: FolderWork): Promise<number> {
  const me = userIdOf(w);
  if (me === null || w.get().authStatus !== "signed-in") return 0;
  const server = serverOf(w);
  let count = 0;
  for (const org of w.get().organizations) {
    const home = await workspaceFolderOf(w, org.id);
    if (home === null) continue;
    for (const channel of w.get().vaults.filter((v) => v.orgId === org.id)) {
      const path = boundFolders(server)[channel.id];
      const owner = folderOwnerOf(server, channel.id);
      if (path === undefined || parentOf(path) !== home || (owner !== null && owner !== me)) continue;
      const record = {
        organizationId: org.id,
        serverVaultId: channel.id,
        accountUserId: me,
        server: serverAddress(server),
      };
      const stamp = await readStamp(path);
      if (stamp !== null && (stamp.organizationId || stamp.serverVaultId)) {
        const same =
          stamp.organizationId === record.organizationId &&
          stamp.serverVaultId === record.serverVaultId &&
          stamp.accountUserId === me &&
          serverAddress(stamp.server ?? "") === record.server;
        if (same && owner === null) {
          recordOwner(server, channel.id, me);
          count += 1;
        }
        continue;
      }
      if ((await folderPresence(path).catch(() => "unknown")) !== "present") continue;
      if ((await folderHoldsNothing(path).catch(() => false)) !== true) continue;
      if (boundFolders(server)[channel.id] !== path || w.get().vault?.path === path) continue;
      if (await giveRecord(path, record)) {
        recordOwner(server, channel.id, me);
        count += 1;
      }
    }
  }
  return count;
}

/** Opens the folder in the background, writes the record when it still has none, and closes it. */
async function giveRecord(path: string, record: Record<string, string>): Promise<boolean> {
  const opened = (await openBackgroundVault(path)) as { key: string; epoch: number };
  const guard = { epoch: opened.epoch, vault: opened.key };
  let written = false;
  try {
    const text = await getVaultConfig(guard);
    const current = (text ? JSON.parse(text) : {}) as Record<string, unknown>;
    if (!current.organizationId && !current.serverVaultId) {
      await setVaultConfig(JSON.stringify({ ...current, ...record }), guard);
      written = true;
    }
  } finally {
    await closeBackgroundVault(opened.key).catch((error) =>
      console.warn("[channel set-up] couldn't let go of the folder", error),
    );
  }
  return written;
}
