/**
 * A note's public link on the server, for the share menu: read, create (or re-create), the
 * picture changes since publishing, update with the reviewed changes, and disable.
 */
import * as endpoints from "../server/endpoints";
import type { ServerClient } from "../server/serverClient";
import type { ServerScope } from "./serverScope";

/** A public link as the server answers it; `url` is null when there is none to show. */
export interface PublicLink {
  url: string | null;
  withheld: boolean;
  withheldBy: "publisher" | "block" | null;
  addressLost: boolean;
  picturesToAdd: number;
}

/** A picture of a public page. */
export interface PublicPicture {
  id: string;
  name?: string;
  thumbnailUrl?: string;
}

/** What an update of the public page would change. */
export interface PictureChanges {
  add: PublicPicture[];
  drop: PublicPicture[];
  dropUnseen: number;
}

export interface PublicLinkActions {
  loadPublicLink(docId: string): Promise<PublicLink | null>;
  createPublicLink(docId: string): Promise<PublicLink | null>;
  publicLinkChanges(docId: string): Promise<PictureChanges>;
  /** Sends the reviewed changes; a 409 with fresh changes comes back as the server's `ApiError`. */
  updatePublicLink(docId: string, changes: PictureChanges): Promise<void>;
  disablePublicLink(docId: string): Promise<void>;
}

const record = (v: unknown): Record<string, unknown> =>
  typeof v === "object" && v !== null ? (v as Record<string, unknown>) : {};

/** A server answer read as a public link (null for none). */
export function publicLinkOf(answer: unknown): PublicLink | null {
  if (answer === null || answer === undefined) return null;
  const r = record(answer);
  const by = r.withheldBy;
  return {
    url: typeof r.url === "string" && r.url !== "" ? r.url : null,
    withheld: r.withheld === true,
    withheldBy: by === "publisher" || by === "block" ? by : null,
    addressLost: r.addressLost === true,
    picturesToAdd: typeof r.picturesToAdd === "number" ? r.picturesToAdd : 0,
  };
}

/** Picture changes from an answer (also the `changes` of a 409). */
export function pictureChangesOf(answer: unknown): PictureChanges {
  const r = record(answer);
  const pictures = (v: unknown) => (Array.isArray(v) ? (v as PublicPicture[]) : []);
  return {
    add: pictures(r.add),
    drop: pictures(r.drop),
    dropUnseen: typeof r.dropUnseen === "number" ? r.dropUnseen : 0,
  };
}

/** Builds the public-link actions over the store's server scope. */
export function publicLinkActions({ scope }: { scope: ServerScope }): PublicLinkActions {
  const client = (): ServerClient => {
    const c = scope.client();
    if (c === null) throw new Error("Sign in first.");
    return c;
  };
  return {
    loadPublicLink: async (docId) => publicLinkOf(await endpoints.getPublicLink(client(), docId)),
    createPublicLink: async (docId) => publicLinkOf(await endpoints.createPublicLink(client(), docId)),
    publicLinkChanges: async (docId) => pictureChangesOf(await endpoints.publicLinkChanges(client(), docId)),
    updatePublicLink: async (docId, changes) => void (await endpoints.updatePublicLink(client(), docId, changes)),
    disablePublicLink: (docId) => endpoints.revokePublicLink(client(), docId),
  };
}
