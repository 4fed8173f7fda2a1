/**
 * The note pane's link following and embed resolution over the store: wiki-links resolve through
 * the channel's index and, for a channel bound to the server, the server's link resolution;
 * embeds resolve through the channel's files.
 */
import { getNoteMeta, resolveWikilink } from "../../native/commands";
import { notify } from "../../bridge/notices";
import { resolveLink } from "../../server/endpoints";
import type { AppStoreApi } from "../../store/appStore";
import { linkFollower, type LinkCandidate, type ServerLinkAnswer } from "../../editor/links/followWikiLink";
import { EmbedResolver, channelEmbeds, type EmbedBatch } from "../../editor/links/embedResolver";
import type { LocalFileUrls } from "./localFiles";

/** What the pane adds to the store for links. */
export interface PaneLinkParts {
  /** The channel id the open folder is bound to, or null for a channel kept only here. */
  boundChannelId(): string | null;
  /** Whether a note may be created at `folder`/`name`.md. */
  canCreate(folder: string, name: string): boolean;
  /** The server's link resolution, when a client exists. */
  resolveOnServer?(docId: string, target: string): Promise<ServerLinkAnswer>;
  /** Opens a note of another channel (the shell's note-link opener). */
  openInOtherChannel?(candidate: LinkCandidate): void;
  /** The remote picture resolution of the store, for a synced channel with a signed-in user. */
  remotePictures?: EmbedBatch;
}

const isText = (v: unknown): v is string => typeof v === "string" && v !== "";

/** The server's answer to a link question as the follower reads it; any other shape is a failed call. */
export function serverLinkAnswer(data: unknown): ServerLinkAnswer {
  const d = (data ?? {}) as Record<string, unknown>;
  const candidate = (c: unknown): LinkCandidate | null => {
    const r = (c ?? {}) as Record<string, unknown>;
    return isText(r.path) && isText(r.channelId) ? { path: r.path, channelId: r.channelId } : null;
  };
  switch (d.kind) {
    case "none":
      return { kind: "none" };
    case "elsewhere":
      return { kind: "elsewhere", channel: isText(d.channel) ? d.channel : null };
    case "ambiguous":
      return {
        kind: "ambiguous",
        candidates: (Array.isArray(d.candidates) ? d.candidates : []).map(candidate).filter((c) => c !== null),
        othersClosed: d.othersClosed === true,
      };
    case "note": {
      const note = candidate(d);
      if (note !== null) return { kind: "note", ...note };
    }
  }
  throw new Error("the server's link answer has no known form");
}

/** The store's own link parts: the active account's link resolution and the note-link opener of other channels. */
export function storeLinkParts(store: AppStoreApi): Pick<PaneLinkParts, "resolveOnServer" | "openInOtherChannel"> {
  return {
    resolveOnServer: async (docId, target) => {
      const client = store.parts.accounts.activeAccount()?.client;
      if (client === undefined) throw new Error("nobody is signed in");
      return serverLinkAnswer(await resolveLink(client, docId, target));
    },
    openInOtherChannel: ({ channelId, path }) =>
      void store
        .getState()
        .openNoteInChannel({ vaultId: channelId, path })
        .catch((error) => console.warn("opening a note of another channel failed", error)),
  };
}

/** The pane's link follower. */
export function paneLinkFollower(store: AppStoreApi, parts: PaneLinkParts) {
  const state = () => store.getState();
  return linkFollower({
    resolveLocal: (target) => resolveWikilink(target),
    channel: () => {
      const vault = state().vault;
      return vault === null ? null : { boundId: parts.boundChannelId(), folder: vault.path };
    },
    docId: () => state().openNote?.id ?? null,
    signedIn: () => state().authStatus === "signed-in",
    resolveOnServer: (docId, target) =>
      parts.resolveOnServer ? parts.resolveOnServer(docId, target) : Promise.reject(new Error("no server")),
    openNoteByPath: (path) => state().openNoteByPath(path),
    openInOtherChannel: (candidate) => parts.openInOtherChannel?.(candidate),
    noteHere: async (path) => (await getNoteMeta(path, state().vault?.epoch).catch(() => null)) !== null,
    canCreate: parts.canCreate,
    createNoteAt: (folder, name) => state().createNoteAt(folder, name),
    toast: (text, action) => void notify(text, "neutral", action ? { action } : {}),
  });
}

/** The pane's embed resolver: the channel's files, then the remote pictures when given. */
export function paneEmbedResolver(epoch: number, files: LocalFileUrls, parts: PaneLinkParts): EmbedResolver {
  return new EmbedResolver(
    channelEmbeds(epoch),
    { fileUrl: (source) => files.load(source.replace(/^\/+/, "")) },
    parts.remotePictures,
  );
}
