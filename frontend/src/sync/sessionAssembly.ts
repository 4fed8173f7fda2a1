/**
 * A channel's sync session made of the real parts: the channel registry and its reconcile passes
 * over the host, the channel's document store as the socket's sink, upload drains through short
 * note sessions, the channel folder and the server's note calls, every disk write through one
 * channel gate. The caller gives the channel, its guard, the account and the page's budgets.
 */
import * as Y from "yjs";
import type { BridgeIo } from "../bridge/bridgeIo";
import { onAcked, onIngestRefused, onTypedRange, scopeKey } from "../bridge/bridgeListeners";
import { NoteBridge } from "../bridge/noteBridge";
import { bridgeIo } from "../bridge/standardIo";
import type { VaultScopes } from "../bridge/vaultScopes";
import * as commands from "../native/commands";
import {
  DEFAULT_FILE_TYPES,
  fileKindOf,
  isExecutableNote,
  setVaultFileTypes,
  type FileTypeList,
} from "../native/fileTypes";
import type { VaultGuard } from "../native/guard";
import { revealPath } from "../native/shellHelpers";
import { currentVaultKey } from "../native/vaultKey";
import {
  confirmEmptyNotes,
  getOrgFileTypes,
  getNoteVersion,
  listNoteVersions,
  resetNoteHistory,
  syncToken,
  vaultSyncToken,
} from "../server/endpoints";
import { ServerClient } from "../server/serverClient";
import { channelDisk } from "./channelDisk";
import { ChannelGate } from "./channelGate";
import { markingOwnWrites } from "./ownWrites";
import { ChannelRegistry } from "./channelRegistry";
import type { ChannelSyncReports } from "./channelSyncReports";
import {
  ChannelSyncSession,
  type SessionHeldEdits,
  type SessionHost,
  type SessionParts,
  type SessionRegistry,
  type SessionServer,
  type SessionVault,
} from "./channelSyncSession";
import type { DiskDeleteSignature } from "./closedDeletes";
import { DocOpenInEditorError } from "./docOpenInEditorError";
import { hostManifest, hostMarker } from "./hostStores";
import { applyInboundChanges, type InboundHost } from "./inboundApply";
import { ChannelReconcile } from "./reconcile";
import { inboundInputs } from "./reconcileListings";
import { hostReconcileDeps } from "./reconcileHost";
import { NoteSession, type NoteSessionOptions, type SessionApi } from "./noteSession";
import { orgFileTypeLists, type OrgFileTypeLists } from "./orgFileTypes";
import { serverStateOfNote, stateText, textHash, updateAddsTo } from "./serverState";
import { takeChannelCopy } from "./takeChannelCopy";
import { sessionPictures, type ChannelPictures } from "./sessionPictures";
import { sweepDeadDocs } from "./sweepDeadDocs";
import { uploadDrains, vaultEngines } from "./sessionWiring";
import type { SyncBudgets } from "./syncBudgets";
import type { UploadDeps } from "./uploadRun";
import { VaultDocStore } from "./vaultDocStore";
import type { SyncSocket } from "./vaultSyncClient";

/** What a channel's session is made from. */
export interface ChannelSessionInputs {
  vault: SessionVault;
  /** The channel's guard: its foreground epoch, or {epoch, vault} for a background channel. */
  guard: VaultGuard;
  /** The signed-in account; without one every server call fails with "sync has no account". */
  account: { userId: string; client: ServerClient; serverUrl?: string } | null;
  /** The page's shared budgets. */
  budget: SyncBudgets;
  host?: SessionHost;
  scopes?: VaultScopes;
  onScreen?: boolean;
  reports?: ChannelSyncReports;
  notify?: SessionParts["notify"];
  line?: SessionParts["line"];
  /** The sockets in place of the page's WebSocket (Node). */
  sockets?: { channel(url: string): SyncSocket; note: unknown };
  /** The page's organisation file-type lists; the page-wide ones by default. */
  fileTypeLists?: OrgFileTypeLists;
  /** Limits of the upload drains (notes at once, how long a note's first sync may take). */
  drainLimits?: { concurrency?: number; syncTimeoutMs?: number };
}

/** A made session with the parts its owner keeps a hand on. */
export interface AssembledSession {
  session: ChannelSyncSession;
  registry: ChannelRegistry;
  store: VaultDocStore<BridgeIo>;
  gate: ChannelGate;
}

const NO_ACCOUNT = "sync has no account";

/** A client whose every request fails: the session of a channel without an account. */
const accountlessClient = () =>
  new ServerClient({ token: null, fetchImpl: () => Promise.reject(new Error(NO_ACCOUNT)) });

/** Each folder's empty files made for notes whose text had not come yet, shared by its sessions. */
const placeholdersByFolder = new Map<string, Map<string, number>>();
function placeholdersOf(folder: string): Map<string, number> {
  let marks = placeholdersByFolder.get(folder);
  if (marks === undefined) placeholdersByFolder.set(folder, (marks = new Map()));
  return marks;
}

/** The live session of the note open in the editor, made with the engine's code. */
export const noteSessionOf = (options: NoteSessionOptions): NoteSession => new NoteSession(options);

/** Makes a channel's sync session of the real parts. */
export function assembleChannelSession(inputs: ChannelSessionInputs): AssembledSession {
  const { vault, guard, budget } = inputs;
  const client = inputs.account?.client ?? accountlessClient();
  const gate = new ChannelGate();
  let session: ChannelSyncSession | null = null;
  const current = () => session?.owns() ?? false;
  const line = inputs.line ?? ((text: string) => console.info(text));
  const gated = <T>(step: () => Promise<T>) => gate.run(step);

  const registry = new ChannelRegistry(
    {
      readConfig: () => commands.getVaultConfig(guard),
      writeConfig: (text) => gated(() => commands.setVaultConfig(text, guard)),
      movePath: (from, to) => gated(() => commands.renamePath(from, to, guard)),
      holdDocWhile: (ids, work) => releaseDocWhile(ids, work),
      whileMoving: (work) => (session ? session.whileMovingHere(work) : work()),
      inTurn: (work) => (session ? session.inStructuralTurn(work) : work()),
      rebindNoteId: async (path, docId) => {
        await gated(() => commands.rebindNoteId(path, docId, guard));
        return true;
      },
      current: () => session === null || current(),
      renameMatchJudged: async (path) => session?.whenRenameMatchJudged(path),
      madeHere: (path) => session?.noteMadeHere(path),
      picturesUnder: (path) => pictures().agreedIdsUnder(path),
      signedInUserId: () => inputs.account?.userId ?? null,
      serverUrl: () => inputs.account?.client.getBaseUrl() ?? null,
      deleteCheck: (docId) => inAppDeleteCheck(docId),
      spelledOnDisk: async (path, from) => {
        const parts = path.split("/");
        for (let i = Math.max(0, from); i < parts.length; i += 1) {
          // A folder that cannot be listed rejects: only a listing says a name is not there.
          const children = await commands.listChildren(parts.slice(0, i).join("/"), guard);
          if (!children.some((child) => child.name === parts[i])) return false;
        }
        return true;
      },
    },
    client,
    undefined,
    placeholdersOf(vault.path),
  );
  registry.onMapChanged = () => session?.registryMapChanged();
  // A move held for a passing failure (the server out of reach) is sent again by a pass when due.
  registry.onMoveHeld = (ms) => session?.requestPassAfter(ms);
  // The sync's reports of paths still to be judged follow a move made in the program.
  registry.onMovedHere = (from, to) => session?.movedHere(from, to);
  registry.onNotice = (text, tone) => void session?.tell(text, tone);
  registry.onFailure = (failure) => (failure === null ? session?.failuresLetGo() : session?.failuresChanged());

  const store = new VaultDocStore({
    io: markingOwnWrites(gate.wrapIO(bridgeIo(guard)), {
      mark: (path, hash) => registry.markMaterialized(path, hash),
      unmark: (path) => void registry.consumeMaterialized(path),
    }),
    openBridge: NoteBridge.open,
    // Until the start's pass has agreed the channel, updates for notes whose file is not on disk
    // are held: the pass compares a note deleted here while the channel was closed with what this
    // computer held of it then.
    // Once it has, a note's text is written where its file is, and the write makes nothing if the
    // file leaves in the moment before (the store then asks again). A file gone from the note's
    // path that this computer had (the index still holds it, or its removal was reported) was
    // renamed or removed on disk: the host's report and the delete drain's judgement are waited
    // for, so that the text follows the note instead of making its old file again. A note never
    // on disk here (a teammate's new one) is made at once.
    // The host takes a removed file out of the index before it reports the removal, so a note a
    // registry pass saw on disk, or whose write just found its file gone, was here too.
    resolvePath: async (docId, hint) => {
      const path = registry.pathForDocWrite(docId) ?? null;
      if (path === null || session === null) return path;
      const there = await commands.noteExists(path, guard).catch(() => null);
      if (!session.isEnabled()) return there === true ? path : null;
      if (there !== false) return { path, mustStay: true };
      const had =
        hint?.left === true ||
        // An empty file a pass made for the note, its text not yet come, was here too.
        registry.isPlaceholder(path) ||
        session.isRemovalQueued(path) ||
        (registry.vaultId !== null && reconcile.sawOnDisk(registry.vaultId, docId)) ||
        (await disk.indexHash(path).catch(() => undefined)) !== undefined;
      if (!had) return path;
      await session.whenLeftDiskJudged(docId, path);
      const now = registry.pathForDocWrite(docId) ?? null;
      if (now === null) return null;
      // Kept where it was (put back after an accident, or no word came): the file is made again.
      return (await commands.noteExists(now, guard).catch(() => true)) ? { path: now, mustStay: true } : now;
    },
    onExternalMerge: (docId) => session?.handleExternalMerge(docId),
    onConverged: (docId) => session?.handleConverged(docId),
    budget: budget.resident,
    manifest: hostManifest(guard),
    marker: hostMarker(guard),
    unsent: () => session?.hasUnsentWork() ?? false,
    log: (message) => line(`[sync] ${message}`),
  });

  /** Runs `work` once the store has let go of these notes, their lanes held until it ends. */
  function releaseDocWhile<T>(ids: string[], work: () => Promise<T>): Promise<T> {
    return store.releaseAllWhile(ids, work);
  }

  /** Shows a channel-relative folder in the file manager. */
  const reveal = (rel: string) => {
    const full = rel === "" ? vault.path : `${vault.path}/${rel}`;
    void revealPath(full).catch(() => void session?.tell("Couldn't open that in the file manager", "error"));
  };
  const disk = channelDisk({
    guard,
    gate,
    liveText: (docId) => store.hotBridge(docId)?.serialize(),
    waitingUpdates: (docId) => store.pendingColdUpdates(docId),
    reveal,
  });

  // The channel's pictures sync, made when first needed: by the start, or by the start's pass
  // asking what this computer agreed under a folder deleted while the program was closed.
  let made: ChannelPictures | null = null;
  const pictures = (): ChannelPictures =>
    (made ??= sessionPictures({
      client,
      vaultId: registry.vaultId ?? vault.vaultId,
      guard,
      gate,
      channelPath: vault.path,
      isCurrent: () => session !== null && current(),
      folderIdOf: (path) => (path === "" ? null : registry.getFolderIdAnyCase(path)),
      fileTypes: () => registry.fileTypes,
      agreedGitHead: () => registry.gitHeadAgreed(),
      tell: (text, tone, options) => void session?.tell(text, tone, options),
      reveal,
    }));

  const noteApi: SessionApi = {
    syncToken: (docId) => syncToken(client, docId) as Promise<{ token: string; readOnly?: boolean }>,
    getBaseUrl: () => client.getBaseUrl(),
    getToken: () => client.getToken(),
  };
  const noteOptions = (docId: string) => ({
    api: noteApi,
    docId,
    vaultId: registry.vaultId ?? vault.vaultId,
    ...(inputs.sockets ? { WebSocket: inputs.sockets.note } : {}),
    log: (message: string) => line(`[sync] ${message}`),
  });
  /** The server's whole state of a note, read through a note session of its own. */
  const serverState = (docId: string) => serverStateOfNote(noteOptions(docId));

  const held: SessionHeldEdits = {
    has: (docId) => registry.heldEdits.has(docId),
    delete: (docId) => registry.heldEdits.delete(docId),
    mayEdit: async (docId) => {
      try {
        const answer = (await syncToken(client, docId)) as { readOnly?: boolean };
        return answer.readOnly !== true;
      } catch {
        return null;
      }
    },
    // The text held here is kept as a trash copy when it differs; the note becomes the server's.
    setAside: async (docId, path) => {
      let done!: () => void;
      const settled = new Promise<void>((resolve) => (done = resolve));
      try {
        const copy = await gated(() =>
          takeChannelCopy({
            docId,
            path,
            guard,
            serverState: () => serverState(docId),
            release: async () => {
              await store.release(docId);
              void store.holdUntil(docId, settled);
            },
          }),
        );
        return copy ?? "";
      } finally {
        done();
      }
    },
  };

  const uploadDeps: UploadDeps = {
    // A run stopped by Sync now may still hold a note the next run has taken: each holds it apart.
    // A run sends notes and makes no files: a note renamed or removed on disk while it is sent is
    // not written again at the path it left.
    acquire: (docId, relPath) =>
      store.hold(docId, relPath, {
        seedFromFile: false,
        pathNow: () => registry.pathForDocWrite(docId),
        fileMustStay: true,
      }),
    release: (docId) => store.letGo(docId),
    connect: ({ docId, doc }) =>
      new NoteSession({
        ...noteOptions(docId),
        doc,
        onSessionRejected: () => inputs.host?.sessionRejected?.(),
        isHeld: () => registry.heldEdits.has(docId),
        onChangedWhileReadOnly: () => registry.heldEdits.add(docId),
      }),
    readFile: (relPath) => commands.readNote(relPath, guard).catch(() => null),
    serverState,
    heldEdits: registry.heldEdits,
    mayEdit: async (docId) => (await held.mayEdit(docId)) === true,
    setAsideHeld: (docId, relPath) => held.setAside(docId, relPath),
  };

  const server: SessionServer = {
    newestVersionText: async (docId) => {
      const newest = (await listNoteVersions(client, docId))[0];
      if (!newest || typeof newest.id !== "string") return null;
      const version = (await getNoteVersion(client, docId, newest.id)) as { content?: unknown };
      return typeof version.content === "string" ? version.content : null;
    },
    resetNoteHistory: async (docId, text) => {
      const answer = (await resetNoteHistory(client, docId, text)) as { bytesBefore?: unknown; bytesAfter?: unknown };
      return { bytesBefore: Number(answer.bytesBefore) || 0, bytesAfter: Number(answer.bytesAfter) || 0 };
    },
    confirmEmptyNotes: async (vaultId, docIds) => void (await confirmEmptyNotes(client, vaultId, docIds)),
  };

  /** A note's stored history as the updates to merge: its snapshot first, when it has one. */
  const storedUpdates = async (docId: string): Promise<Uint8Array[]> => {
    const state = await commands.loadYjsState(docId, guard);
    return [...(state.snapshot ? [state.snapshot] : []), ...state.updates];
  };

  /**
   * Whether a note deleted here while the channel was closed is unchanged on the server since this
   * computer last held it: its stored history against the server's state, read through a note
   * session of its own; with the SHA-256 of the server's text, the revision its delete expects, and
   * of the text the stored history holds (`held`). Null when either cannot be read.
   */
  const closedDeleteCheck = async (docId: string) => {
    const stored = await storedUpdates(docId).catch(() => null);
    if (!stored || stored.length === 0) return null;
    const local = Y.mergeUpdates(stored);
    const there = await serverState(docId).catch(() => null);
    if (there === null) return null;
    const text = stateText(there);
    const held = await textHash(stateText(local));
    return { unchanged: !updateAddsTo(local, there), text, revision: await textHash(text), held };
  };

  /**
   * A note's file taken into its stored history now, as a push takes it in: an edit another
   * program made there a moment ago is in the history before it is compared. The note open in the
   * editor is left to its own bridge.
   */
  const takeFileIntoHistory = async (docId: string, path: string): Promise<void> => {
    let bridge;
    try {
      bridge = await store.hold(docId, path, {
        seedFromFile: false,
        pathNow: () => registry.pathForDocWrite(docId),
        fileMustStay: true,
      });
    } catch (error) {
      if (error instanceof DocOpenInEditorError) return;
      throw error;
    }
    try {
      await bridge.ingestNow();
      await bridge.whenPersisted();
    } finally {
      await store.letGo(docId);
    }
  };

  /**
   * The check of a note deleted in the program whose delete the server refused: its trash copy was
   * taken from its file, so the file goes into the history first. An outside edit not yet pushed
   * is then this computer's own, as the copy holds it; a teammate's edit the server holds and this
   * computer has not seen still fails the check.
   */
  const inAppDeleteCheck = async (docId: string) => {
    const path = registry.pathForDocWrite(docId);
    if (path !== undefined)
      await takeFileIntoHistory(docId, path).catch((error: unknown) =>
        line(`[sync] couldn't take ${path} into its history before its delete (${String(error)})`),
      );
    return closedDeleteCheck(docId);
  };

  // A note the server kept after its delete here, whose text this computer does not hold.
  disk.restoreFromChannel = async (docId, path) => {
    const there = await serverState(docId);
    if (there === null) throw new Error("the channel's copy of the note could not be read");
    return store.releaseWhile(docId, () =>
      gated(async () => {
        const stored = await commands.loadYjsState(docId, guard);
        const both = Y.mergeUpdates([...(stored.snapshot ? [stored.snapshot] : []), ...stored.updates, there]);
        // One step replaces the history: the snapshot drops the update rows it holds, and an
        // update stored since the read (the editor's) stays after it.
        await commands.saveYjsSnapshot(docId, both, Y.encodeStateVectorFromUpdate(both), guard, stored.updates.length);
        const text = stateText(both);
        const hash = await textHash(text);
        // The disk replica follows the file through the two-phase store, as the note bridge's writes do.
        const prior = await commands.loadYjsState(docId, guard, "replica");
        await commands.saveYjsDiskReplicaPending(docId, hash, both, guard);
        registry.markMaterialized(path, hash);
        // Nothing was written (or the write failed): the replica goes back to what it was, so no
        // lost save is read into the file there. Without one the history stands for the disk, as
        // an opening takes it.
        const putBack = async () => {
          registry.consumeMaterialized(path);
          await commands.saveYjsDiskReplica(docId, prior.diskReplica ?? both, guard);
          const held = prior.diskReplicaPending;
          if (held) await commands.saveYjsDiskReplicaPending(docId, held.fileHash, held.state, guard);
        };
        let wrote: boolean;
        try {
          wrote = await commands.writeNoteIfMissing(path, text, guard);
          // The empty file a pass made for the note, waiting for its text, takes it, unless
          // something was written there meanwhile.
          if (!wrote && registry.isPlaceholder(path)) {
            wrote = (await commands.writeNote(path, text, guard, await textHash(""))) === "written";
            if (wrote) registry.takePlaceholder(path);
          }
        } catch (error) {
          await putBack().catch(() => undefined);
          throw error;
        }
        if (!wrote) {
          await putBack();
          return false;
        }
        await commands.saveYjsDiskReplica(docId, both, guard);
        return true;
      }),
    );
  };

  const signature = async (paths: string[]): Promise<DiskDeleteSignature> => {
    if (!session) throw new Error("this channel is not open here");
    return session.diskSignature(paths);
  };
  const inboundHost: InboundHost = {
    ensureFolder: (path) => gated(() => commands.ensureFolder(path, guard)),
    renamePath: (from, to) => gated(() => commands.renamePath(from, to, guard)),
    trashNote: (path, stamp) => gated(async () => String(await commands.trashNote(path, stamp, guard))),
    writeTrashCopy: (path, stamp, text) => disk.writeTrashCopy(path, stamp, text),
    deleteFile: (path) => gated(() => commands.deleteFile(path, guard)),
    deleteFolderIfEmpty: (path) => gated(async () => Boolean(await commands.deleteFolderIfEmpty(path, guard))),
    readNote: (path) => commands.readNote(path, guard),
    storedUpdates,
    releaseDocWhile,
    closed: {
      diskSignature: (paths) => signature(paths).catch(() => null),
      closedDeleteText: (docId, path) => disk.docText(docId, path),
      closedAgreedText: (docId) => disk.agreedText?.(docId) ?? Promise.resolve(null),
      serverTextForTrash: (docId) => server.newestVersionText(docId).catch(() => null),
      matchClosedMove: (text, path, candidates) => session!.matchClosedMove(text, path, candidates),
      closedMove: (docId, from, to) => session!.closedMove(docId, from, to),
      closedDeleteCheck: (docId) => closedDeleteCheck(docId),
      folderRetireAllowed: (path) => pictures().onlyAgreedUnder(path),
      agreedPictureIdsUnder: (path) => pictures().agreedIdsUnder(path),
    },
    picturesLeave: (moves, removals) => pictures().picturesLeaving(moves, removals),
    notePathChanged: (docId, from, to) => inputs.host?.onNotePathChanged?.(docId, from, to),
    noteRemoved: (docId, path, copy, reason) => {
      store.drop(docId);
      inputs.host?.onNoteRemoved?.(docId, path, copy, reason);
    },
    unsentEditsKept: (docId, path, copy) => session?.unsentEditsKept(docId, path, copy),
    closedDeletesKept: (kept) => session?.closedDeletesKept(kept),
    emptyCopiesLeft: (paths) => session?.emptyCopiesLeft(paths),
    revocationRefused: (docIds) => session?.revocationRefused(docIds),
    deletedForEveryoneNow: (counts, stamp) => session?.deletedForEveryoneNow(counts, stamp),
    log: line,
  };

  const reconcile = new ChannelReconcile({
    registry,
    client,
    isCurrent: () => session === null || current(),
    fileTypes: () => registry.fileTypes ?? DEFAULT_FILE_TYPES,
    ...hostReconcileDeps(
      guard,
      gate,
      () => inputs.account?.userId ?? null,
      () => inputs.host?.onLinksChanged?.(),
    ),
    isRemovalQueued: (path) => session?.isRemovalQueued(path) ?? false,
    awaitsRenameMatch: (path) => session?.awaitsRenameMatch(path) ?? false,
    passAfter: (ms) => session?.requestPassAfter(ms),
    onColors: (colors) => inputs.host?.onColors?.(colors),
    onNoteMeta: (edited, added) => inputs.host?.onNoteMeta?.(edited, added),
    // A note recreated on disk gets the text its stored history holds.
    storedText: (docId, path) => disk.docText(docId, path),
    gitHead: async () => (await disk.signature([])).gitHead,
    applyInbound: async (tree, listings, liveRemoval) => {
      const { disk: census, server: listing } = inboundInputs(tree, listings);
      const result = await applyInboundChanges({
        registry,
        client,
        server: listing,
        disk: census,
        host: inboundHost,
        rebindNoteId: (path, docId) => disk.rebindNoteId(path, docId),
        liveRemoval,
      });
      return result.changed;
    },
  });

  // The text is the resident bridge's, else the stored one, which a bridge opened for one update
  // stores as it closes: asked again a little later when it is not there yet.
  const fillLater = async (path: string) => {
    for (const ms of [250, 2000]) {
      await new Promise((resolve) => setTimeout(resolve, ms));
      if (await reconcile.fillMadeEmpty(path).catch(() => false)) return;
    }
  };

  const sessionRegistry: SessionRegistry = {
    get vaultId() {
      return registry.vaultId;
    },
    mappedNotes: () => registry.mappedNotes(),
    getMapping: (path) => registry.getMapping(path),
    noteAt: (path) => registry.noteAt(path),
    pathForDocId: (docId) => registry.pathForDocId(docId),
    pathForDocWrite: (docId) => registry.pathForDocWrite(docId),
    isPushed: (docId) => registry.isPushed(docId),
    markPushed: (docId) => registry.markPushed(docId),
    unmarkPushed: (docId) => registry.unmarkPushed(docId),
    failures: () => registry.failures(),
    recordFailure: (failure) => registry.recordFailure(failure),
    flushCheckpoint: () => registry.flushCheckpoint(),
    consumeMaterialized: (path) => registry.consumeMaterialized(path),
    markMaterialized: (path, hash) => registry.markMaterialized(path, hash),
    isPlaceholder: (path) => registry.isPlaceholder(path),
    deletePath: (path, options) => registry.deletePath(path, options),
    renamePath: (from, to) => registry.renamePath(from, to),
    movesWaitingToSend: () => registry.movesWaitingToSend(),
    setColor: (path, color) => registry.setColor(path, color),
    gitHeadAgreed: () => registry.gitHeadAgreed(),
    configWritesSettled: () => registry.configWritesSettled(),
    reset: () => {
      registry.reset();
      void store
        .flushStateVectors()
        .then(() => store.destroyAll())
        .catch(() => undefined);
    },
    primeLocal: (orgId, vaultId) => registry.primeLocal(orgId, vaultId),
    reconcile: async (request) => {
      const answer = await reconcile.reconcile(request, store.whenReady());
      const edited = reconcile.editedWhileClosed().map(({ docId, path }) => ({ docId, relPath: path }));
      return { seeded: answer.seeded, editedWhileClosed: edited };
    },
    pull: async () => ({ changed: await reconcile.pull() }),
    stampLive: () => reconcile.stampLive(),
    mayBeExecutable: (path) => isExecutableNote(registry.fileTypes, path),
    isFile: (path) => fileKindOf(registry.fileTypes, path) === "file",
    awaitsFile: (docId) => registry.awaitsFile(docId),
    fileSeen: (docId) => registry.fileSeen(docId),
  };

  // The organisation's list of file types: the channel's host copy takes each list offered, and the
  // registry and the page's classification of the channel's files take the one every channel agreed.
  const typeLists = inputs.fileTypeLists ?? orgFileTypeLists;
  const vaultKey = typeof guard === "object" && guard !== null ? guard.vault : currentVaultKey();
  const takeTypes = (list: FileTypeList) => {
    registry.fileTypes = list;
    registry.fileTypesLoaded = true;
    if (vaultKey !== null) setVaultFileTypes(vaultKey, list);
  };
  const attachTypes = () => {
    const unregister = typeLists.registerChannelTypes(
      vault.orgId,
      async (list) => void (await commands.setFileTypes(list, guard)),
      vault.path,
    );
    const unlisten = typeLists.onChange((orgId, list) => {
      if (orgId !== vault.orgId) return;
      takeTypes(list);
      session?.fileTypesChanged();
    });
    takeTypes(typeLists.effective(vault.orgId));
    return [unlisten, unregister];
  };

  const scope = scopeKey(guard);
  const parts: SessionParts = {
    registry: sessionRegistry,
    makeEngine: vaultEngines({
      api: {
        getBaseUrl: () => client.getBaseUrl(),
        getClientId: () => client.getClientId(),
        vaultSyncToken: (id) => vaultSyncToken(client, id) as Promise<{ token: string }>,
      },
      vaultId: vault.vaultId,
      sink: store,
      inboundLane: budget.inbound.lane({ onScreen: inputs.onScreen ?? true }),
      ...(inputs.sockets ? { wsFactory: inputs.sockets.channel } : {}),
      log: line,
    }),
    makeDrain: uploadDrains(uploadDeps, inputs.drainLimits),
    makePictures: () => pictures(),
    sweep: (pinned) =>
      sweepDeadDocs(
        {
          registryDocIds: () => registry.allDocIds(),
          listNoteTitles: () => commands.listNoteTitles(guard),
          pruneYjsDocs: (live, at) => gated(() => commands.pruneYjsDocs(live, at)),
          log: (message, error) => (error === undefined ? line(message) : console.warn(message, error)),
        },
        // The registry's dormant documents (notes it keeps whose files are not notes now) stay too.
        { epoch: guard, pinned: [...registry.dormantDocIds(), ...pinned] },
      ),
    parked: {
      mark: () => store.parkMark(),
      settle: (mark) => store.settleParked(mark),
      takeOverflowed: () => store.takeOverflowed(),
    },
    disk,
    server,
    held,
    gate,
    isFirstSync: () => registry.mappedNotes().length > 0 && store.knownDocs().length === 0,
    refreshFileTypes: () =>
      typeLists.refreshOrgTypes({ getOrgFileTypes: (orgId) => getOrgFileTypes(client, orgId) }, vault.orgId),
    attach: async () => [
      ...attachTypes(),
      onTypedRange((at, docId, clientId, from, to) => {
        if (at === scope) registry.recordTypedRange(docId, clientId, from, to);
      }),
      onAcked((vaultId, docId, clocks) => {
        if (vaultId === registry.vaultId) registry.recordAck(docId, clocks);
      }),
      onIngestRefused((at, path) => {
        if (at !== scope) return;
        // An empty file the pass made for a note whose text it did not have yet is not a note
        // cleared on disk: the note's text, which has come since, goes into it.
        if (registry.takePlaceholder(path)) {
          console.info(`[registry] ${path} was made empty for its note; its text is written into it now`);
          void fillLater(path);
          return;
        }
        session?.note(
          "warn",
          "blank-file-refused",
          `${path} was emptied on disk, so it was not synced: the note keeps its text. To clear it, delete the text in the app; to remove the note, delete the file`,
          { path },
        );
      }),
    ],
    ...(inputs.reports ? { reports: inputs.reports } : {}),
    ...(inputs.notify ? { notify: inputs.notify } : {}),
    line,
  };

  session = new ChannelSyncSession({
    account: inputs.account ? { ...inputs.account } : null,
    vault,
    host: inputs.host,
    scopes: inputs.scopes,
    onScreen: inputs.onScreen,
    budget,
    parts,
  });
  return { session, registry, store, gate };
}
