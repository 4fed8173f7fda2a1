import { useEffect, useRef } from "react";
import type { BasePage } from "../../bases/basePage";
import { useAppStore } from "../common/storeContext";
import type { LocalFileUrls } from "./localFiles";
import { paneBaseSource } from "./paneBases";

/**
 * The Base page of the `.base` file at `path`, drawn once the Bases chunk has loaded; "Source" calls
 * `showSource`.
 */
export function BasePageView({ path, files, showSource }: { path: string; files: LocalFileUrls; showSource(): void }) {
  const store = useAppStore();
  const host = useRef<HTMLDivElement>(null);
  const onSource = useRef(showSource);
  onSource.current = showSource;
  useEffect(() => {
    const vault = store.getState().vault;
    const element = host.current;
    if (element === null || vault === null) return;
    let page: BasePage | null = null;
    let closed = false;
    const source = paneBaseSource(store, vault.epoch, files, path, () => page?.reload());
    void import("../../bases/basesChunk").then(
      ({ mountBasePage }) => {
        if (closed) return;
        page = mountBasePage(element, {
          ...source,
          path,
          mapsMode: store.getState().mapsMode,
          showSource: () => onSource.current(),
        });
      },
      (error) => {
        console.error("[bases] could not load the Base page", error);
        const line = document.createElement("p");
        line.className = "cm-base-message";
        line.textContent = "This Base could not be shown.";
        element.replaceChildren(line);
      },
    );
    const stop = store.subscribe((now, before) => {
      if (now.mapsMode !== before.mapsMode) page?.reload(now.mapsMode);
    });
    return () => {
      closed = true;
      stop();
      page?.destroy();
    };
  }, [store, path, files]);
  return <div className="base-page-host" ref={host} />;
}
