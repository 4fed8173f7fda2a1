/**
 * The note being opened, as the page shows it: only once its opening has taken longer than
 * `OPENING_SHOWN_MS`. Most openings are done well before that, and drawing the "opening" looks
 * (the pane's cover, the row's and the tab's spinner) at the click re-rendered the tree, the tabs
 * and the pane once more before the note could show, then again to take them down.
 */
import { useEffect, useState } from "react";
import { useAppStore } from "../common/storeContext";

export const OPENING_SHOWN_MS = 150;

/** The store's `openingNotePath`, `OPENING_SHOWN_MS` after it was set; null at once when it clears. */
export function useOpeningShown(): string | null {
  const store = useAppStore();
  const [shown, setShown] = useState<string | null>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const follow = (opening: string | null) => {
      clearTimeout(timer);
      if (opening === null) setShown(null);
      else timer = setTimeout(() => setShown(store.getState().openingNotePath), OPENING_SHOWN_MS);
    };
    follow(store.getState().openingNotePath);
    const stop = store.subscribe((now, before) => {
      if (now.openingNotePath !== before.openingNotePath) follow(now.openingNotePath);
    });
    return () => {
      clearTimeout(timer);
      stop();
    };
  }, [store]);
  return shown;
}
