import { useEffect, useRef } from "react";
import { mountBasePage } from "../../bases/basePage";
import { useAppStore } from "../storeContext";
import type { LocalFileUrls } from "./localFiles";
import { paneBaseSource } from "./paneBases";

/** The Base page of the `.base` file at `path`; "Source" calls `showSource`. */
export function BasePageView({ path, files, showSource }: { path: string; files: LocalFileUrls; showSource(): void }) {
  const store = useAppStore();
  const host = useRef<HTMLDivElement>(null);
  const onSource = useRef(showSource);
  onSource.current = showSource;
  useEffect(() => {
    const vault = store.getState().vault;
    if (host.current === null || vault === null) return;
    const source = paneBaseSource(store, vault.epoch, files, path, () => page.reload());
    const page = mountBasePage(host.current, {
      ...source,
      path,
      mapsMode: store.getState().mapsMode,
      showSource: () => onSource.current(),
    });
    const stop = store.subscribe((now, before) => {
      if (now.mapsMode !== before.mapsMode) page.reload(now.mapsMode);
    });
    return () => (stop(), page.destroy());
  }, [store, path, files]);
  return <div className="base-page-host" ref={host} />;
}
