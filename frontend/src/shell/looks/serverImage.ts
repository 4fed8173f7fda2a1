/**
 * A picture for a face: an image of the server (a path under `/api/`) is fetched as the active
 * account through the store's image cache; an https address is used as it is. Answers null until
 * the picture is there, and when it cannot be had, so the face shows its initials meanwhile.
 */
import { useEffect, useState } from "react";
import { useApp, useAppStore } from "../common/storeContext";

export function useServerImage(source: string | null): string | null {
  const store = useAppStore();
  const account = useApp((s) => s.activeAccountKey);
  const [fetched, setFetched] = useState<{ source: string; url: string } | null>(null);
  const direct = source !== null && source.startsWith("https:");

  useEffect(() => {
    if (source === null || direct) return;
    let live = true;
    store
      .getState()
      .serverImageUrl(source)
      .then(
        (url) => live && setFetched({ source, url }),
        () => live && setFetched(null),
      );
    return () => {
      live = false;
    };
  }, [store, source, direct, account]);

  if (source === null) return null;
  if (direct) return source;
  return fetched?.source === source ? fetched.url : null;
}
