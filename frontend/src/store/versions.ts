/**
 * The store's actions for note versions (the version panel of one note) and channel checkpoints
 * (named states of the whole channel on the server). The reverted text of a note reaches the editor
 * through the note's live session; a checkpoint revert asks the registry for a pull.
 */
import {
  createCheckpoint as postCheckpoint,
  deleteCheckpoint as removeCheckpoint,
  getNoteVersion,
  listCheckpoints,
  listNoteVersions,
  revertNoteToVersion,
  revertToCheckpoint,
} from "../server/endpoints";
import type { AppState } from "./appStateTypes";
import type { ServerScope } from "./serverScope";
import type { ScreenSync } from "./syncParts";

export interface VersionActions {
  openVersionPanel(docId: string): Promise<void>;
  closeVersionPanel(): void;
  previewVersion(versionId: string): Promise<void>;
  clearVersionPreview(): void;
  revertToVersion(versionId: string): Promise<void>;
  refreshCheckpoints(): Promise<void>;
  createCheckpoint(label?: string): Promise<void>;
  deleteCheckpoint(id: string): Promise<void>;
  revertVaultToCheckpoint(id: string, options?: { confirmDeletes?: boolean }): Promise<unknown>;
}

export interface VersionContext {
  set(partial: Partial<AppState>): void;
  get(): AppState;
  scope: ServerScope;
  screenSync: ScreenSync;
}

/** A version preview: the version and its text. */
interface VersionPreview {
  versionId: string;
  content: string;
}

export const NEEDS_SYNC = "Turn on sync for this channel to use checkpoints.";
export const NO_NOTE_OPEN = "No note is open.";

const contentOf = (answer: unknown): string => {
  const content = (answer as { content?: unknown } | null)?.content;
  return typeof content === "string" ? content : "";
};

export function versionActions(ctx: VersionContext): VersionActions {
  const { set, get, scope } = ctx;

  async function loadVersions(docId: string): Promise<void> {
    const client = scope.client();
    if (!scope.syncOn() || client === null) return set({ noteVersions: [] });
    const versions = await listNoteVersions(client, docId);
    if (get().versionPanelDocId === docId) set({ noteVersions: versions });
  }

  /** The client and channel id for a checkpoint call; throws without sync. */
  function checkpointScope() {
    const client = scope.client();
    const channelId = scope.channelId();
    if (!scope.syncOn() || client === null || channelId === null) throw new Error(NEEDS_SYNC);
    return { client, channelId };
  }

  const actions: VersionActions = {
    async openVersionPanel(docId) {
      set({ versionPanelDocId: docId, noteVersions: null, versionPreview: null });
      try {
        await loadVersions(docId);
      } catch (error) {
        console.warn("[versions] list failed", error);
        if (get().versionPanelDocId === docId) set({ noteVersions: [] });
      }
    },

    closeVersionPanel() {
      set({ versionPanelDocId: null, noteVersions: null, versionPreview: null });
    },

    async previewVersion(versionId) {
      const docId = get().versionPanelDocId;
      const client = scope.client();
      if (docId === null || client === null) return;
      try {
        const content = contentOf(await getNoteVersion(client, docId, versionId));
        if (get().versionPanelDocId === docId) set({ versionPreview: { versionId, content } satisfies VersionPreview });
      } catch (error) {
        console.warn("[versions] preview failed", error);
        const shown = get().versionPreview as VersionPreview | null;
        if (shown?.versionId === versionId) set({ versionPreview: null });
      }
    },

    clearVersionPreview() {
      set({ versionPreview: null });
    },

    async revertToVersion(versionId) {
      const docId = get().versionPanelDocId;
      const client = scope.client();
      if (docId === null || client === null) throw new Error(NO_NOTE_OPEN);
      set({ versionPreview: null });
      await revertNoteToVersion(client, docId, versionId);
      try {
        await loadVersions(docId);
      } catch (error) {
        console.warn("[versions] refresh after revert failed", error);
      }
    },

    async refreshCheckpoints() {
      const client = scope.client();
      const channelId = scope.channelId();
      if (!scope.syncOn() || client === null || channelId === null) return set({ checkpoints: null });
      try {
        const checkpoints = await listCheckpoints(client, channelId);
        if (scope.channelId() === channelId) set({ checkpoints });
      } catch (error) {
        console.warn("[checkpoints] refresh failed", error);
        set({ checkpoints: [] });
      }
    },

    async createCheckpoint(label) {
      const { client, channelId } = checkpointScope();
      const trimmed = label?.trim() ?? "";
      await postCheckpoint(client, channelId, trimmed === "" ? undefined : trimmed);
      await actions.refreshCheckpoints();
    },

    async deleteCheckpoint(id) {
      const { client, channelId } = checkpointScope();
      await removeCheckpoint(client, channelId, id);
      await actions.refreshCheckpoints();
    },

    async revertVaultToCheckpoint(id, options = {}) {
      const { client, channelId } = checkpointScope();
      const answer = await revertToCheckpoint(client, channelId, id, options.confirmDeletes);
      await actions.refreshCheckpoints();
      ctx.screenSync.registry()?.requestPull?.("revert");
      return answer;
    },
  };
  return actions;
}
