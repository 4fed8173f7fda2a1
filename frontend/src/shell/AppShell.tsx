import { useEffect } from "react";
import { PRODUCT_NAME } from "./product";
import { quitReady, revealOnLaunch } from "../native/commands";
import { onQuitRequested } from "../native/events";

/** The root view. For now it reveals the window once it has rendered and answers the quit request. */
export function AppShell() {
  useEffect(() => {
    // Once after the first commit, on a zero-delay timer; a false answer is a quiet launch.
    const timer = setTimeout(() => {
      revealOnLaunch().catch((error) => console.warn("[window] show from the frontend failed", error));
    }, 0);
    return () => clearTimeout(timer);
  }, []);

  useEffect(() => {
    let quitting = false;
    let unlisten: (() => void) | undefined;
    let gone = false;
    onQuitRequested(() => {
      if (quitting) return;
      quitting = true;
      // Nothing is open yet that would need saving first.
      quitReady().catch((error) => {
        quitting = false;
        console.error("[lifecycle] quit_ready failed", error);
      });
    }).then((stop) => {
      if (gone) stop();
      else unlisten = stop;
    });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  return (
    <main className="start-page">
      <h1>{PRODUCT_NAME}</h1>
    </main>
  );
}
