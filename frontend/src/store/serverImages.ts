/**
 * Images of the server (workspace icons, members' photos: paths under `/api/`), fetched with the
 * account's token and kept as page-local object URLs, one per server, account, token and path.
 * `clear` releases every URL; the store calls it at sign-out and at an account switch, so the next
 * face asks again with the new account. A failed fetch is not kept: the next ask tries again.
 */
import type { ServerClient } from "../server/serverClient";

export type ImageClient = Pick<ServerClient, "getBaseUrl" | "getToken" | "fetchImage">;

export class ServerImages {
  private readonly held = new Map<string, Promise<string>>();
  private readonly made = new Set<string>();
  private epoch = 0;

  /** The object URL of `path` fetched through `client`; rejects when the fetch fails. */
  url(client: ImageClient, accountKey: string | null, path: string): Promise<string> {
    const key = [client.getBaseUrl(), accountKey ?? "", client.getToken() ?? "", path].join("\n");
    const known = this.held.get(key);
    if (known !== undefined) return known;
    const epoch = this.epoch;
    const made = client.fetchImage(path).then((blob) => {
      const url = URL.createObjectURL(blob);
      if (epoch !== this.epoch) {
        // Cleared while fetching: the answer belongs to an account no longer on screen.
        URL.revokeObjectURL(url);
        throw new Error("signed out while the image was downloading");
      }
      this.made.add(url);
      return url;
    });
    this.held.set(key, made);
    made.catch(() => {
      if (this.held.get(key) === made) this.held.delete(key);
    });
    return made;
  }

  /** Forgets every image and releases its URL. */
  clear(): void {
    this.epoch += 1;
    this.held.clear();
    for (const url of this.made) URL.revokeObjectURL(url);
    this.made.clear();
  }
}

export interface ServerImageActions {
  /** The object URL of an image of the server, fetched as the active account; rejects when it cannot be had. */
  serverImageUrl(path: string): Promise<string>;
}

export function serverImageActions(ctx: {
  images: ServerImages;
  client(): ImageClient | null;
  accountKey(): string | null;
}): ServerImageActions {
  return {
    serverImageUrl(path) {
      const client = ctx.client();
      if (client === null) return Promise.reject(new Error("not signed in"));
      return ctx.images.url(client, ctx.accountKey(), path);
    },
  };
}
