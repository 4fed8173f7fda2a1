import { useEffect, useState } from "react";
import { previewKind } from "./paneRoute";
import type { LocalFileUrls } from "./localFiles";

/** A picture or PDF of the channel, shown through the page's address for the file. */
export function FilePreview({ path, files }: { path: string; files: LocalFileUrls | null }) {
  const kind = previewKind(path);
  const name = path.slice(path.lastIndexOf("/") + 1);
  const [src, setSrc] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    setSrc(null);
    setFailed(false);
    if (files === null || kind === null) return;
    let live = true;
    files.load(path).then(
      (url) => live && setSrc(url),
      () => live && setFailed(true),
    );
    return () => void (live = false);
  }, [files, path, kind]);
  if (files === null || kind === null) return <div className="file-preview">Can't preview this file.</div>;
  if (failed) return <div className={`file-preview file-preview-${kind}`}>Couldn't load {name}.</div>;
  return (
    <div className={`file-preview file-preview-${kind}`}>
      {src === null ? null : kind === "image" ? (
        <img className="file-preview-img" src={src} alt={name} onError={() => setFailed(true)} />
      ) : (
        <iframe className="file-preview-frame" src={src} title={name} />
      )}
    </div>
  );
}
