// For the live-session tests: the account's REST client as a note session uses it, over a plain
// fetch to the sync server stand-in. A refused mint throws the status and retry-after as the
// page's REST client does.
import type { SessionApi } from "../noteSession";

export function standinSessionApi(baseUrl: string, token: string): SessionApi & { mints: number; mintedAt: number[] } {
  const api = {
    mints: 0,
    /** When each mint was asked for (ms since the epoch). */
    mintedAt: [] as number[],
    getBaseUrl: () => baseUrl,
    getToken: () => token,
    async syncToken(docId: string) {
      api.mints += 1;
      api.mintedAt.push(Date.now());
      const res = await fetch(`${baseUrl}/api/sync-token`, {
        method: "POST",
        headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
        body: JSON.stringify({ docId }),
      });
      const body = (await res.json().catch(() => null)) as { token: string; readOnly?: boolean } | null;
      if (!res.ok || body === null) {
        const after = Number(res.headers.get("retry-after"));
        throw Object.assign(new Error(`HTTP ${res.status}`), {
          status: res.status,
          retryAfterMs: res.status === 429 && Number.isFinite(after) ? Math.max(1_000, after * 1_000) : null,
        });
      }
      return body;
    },
  };
  return api;
}
