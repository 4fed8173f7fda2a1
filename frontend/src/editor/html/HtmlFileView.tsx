// The view of a note that is a whole HTML file: a sandboxed preview and a source editor. Saves carry
// the hash of the text last read or saved, so a file changed outside is never written over; such a
// change, met while the source has edits, is shown instead of loaded.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { readNote, writeNote } from "../../native/commands";
import { onFileChange } from "../../native/events";
import type { VaultGuard } from "../../native/guard";
import { sha256Hex } from "../clipboard/sha256Hex";
import "../../styles/htmlFileView.css";

/** Shown when the file on disk changed while the source held edits. */
const CHANGED_OUTSIDE =
  "This file was changed outside the app. Your edits here were not saved over it; reload the file to see the change.";

interface Saved {
  text: string;
  hash: string;
}

export interface HtmlFileViewProps {
  path: string;
  guard?: VaultGuard;
}

/** The HTML file view for `path`. */
export function HtmlFileView({ path, guard }: HtmlFileViewProps) {
  const [saved, setSaved] = useState<Saved | null>(null);
  const [source, setSource] = useState("");
  const [tab, setTab] = useState<"preview" | "source">("preview");
  const [changedOutside, setChangedOutside] = useState(false);
  const dirty = saved !== null && source !== saved.text;
  const dirtyRef = useRef(dirty);
  dirtyRef.current = dirty;
  // The guard is read through a ref keyed by its value, so a new object for the same channel
  // does not load the file again.
  const guardRef = useRef(guard);
  guardRef.current = guard;
  const guardKey = JSON.stringify(guard ?? null);

  // The text last read or saved, read by the change handler after its own await.
  const savedRef = useRef(saved);
  savedRef.current = saved;

  const read = useCallback(async (): Promise<Saved> => {
    let text = "";
    try {
      text = await readNote(path, guardRef.current);
    } catch (error) {
      console.error("read html failed", error);
    }
    return { text, hash: await sha256Hex(text) };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, guardKey]);

  const show = useCallback((file: Saved) => {
    setSaved(file);
    setSource(file.text);
    setChangedOutside(false);
  }, []);

  const load = useCallback(async () => show(await read()), [read, show]);

  useEffect(() => {
    setSaved(null);
    setTab("preview");
    void load();
  }, [load]);

  // A change on disk is read before it is judged: the echo of our own save holds the text last
  // saved and changes nothing; any other text is loaded, unless the source has edits by the time
  // the read answers, which are then kept and the change is shown.
  useEffect(() => {
    const stop = onFileChange((change) => {
      if (change.path !== path || change.kind !== "modified") return;
      void read().then((onDisk) => {
        if (savedRef.current !== null && onDisk.text === savedRef.current.text) return;
        if (dirtyRef.current) setChangedOutside(true);
        else show(onDisk);
      });
    });
    return () => void stop.then((unsubscribe) => unsubscribe());
  }, [path, read, show]);

  const save = useCallback(async () => {
    if (!saved || !dirty) return;
    const text = source;
    try {
      const answer = await writeNote(path, text, guardRef.current, saved.hash);
      if (answer === "changed") {
        setChangedOutside(true);
        return;
      }
      setSaved({ text, hash: await sha256Hex(text) });
      setChangedOutside(false);
    } catch (error) {
      console.error("save html failed", error);
    }
  }, [saved, dirty, source, path]);

  const onKeyDown = (event: KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "s") {
      event.preventDefault();
      void save();
    }
  };

  if (!saved) return <div className="editor-empty">Loading…</div>;
  return (
    <div className="html-view" onKeyDown={onKeyDown}>
      <div className="html-toolbar">
        <div className="segmented html-tabs" role="tablist">
          <button role="tab" className={tab === "preview" ? "active" : ""} onClick={() => setTab("preview")}>
            Preview
          </button>
          <button role="tab" className={tab === "source" ? "active" : ""} onClick={() => setTab("source")}>
            Source
          </button>
        </div>
        <button className="primary sm" disabled={!dirty} onClick={() => void save()}>
          {dirty ? "Save" : "Saved"}
        </button>
      </div>
      {changedOutside && (
        <div className="html-changed" role="alert">
          {CHANGED_OUTSIDE}{" "}
          <button className="sm" onClick={() => void load()}>
            Reload
          </button>
        </div>
      )}
      {tab === "preview" ? (
        <iframe className="html-frame" title={path} sandbox="" srcDoc={source} />
      ) : (
        <textarea
          className="html-source"
          spellCheck={false}
          value={source}
          onChange={(event) => setSource(event.target.value)}
        />
      )}
    </div>
  );
}
