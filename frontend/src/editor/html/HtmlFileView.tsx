// The view of a note that is a whole HTML file: a sandboxed preview and a source editor. Saves carry
// the hash of the text last read or saved, so a file changed outside is never written over; such a
// change, met while the source has edits, is shown instead of loaded.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { readNote, writeNote } from "../../native/commands";
import { onFileChange } from "../../native/events";
import type { VaultGuard } from "../../native/guard";
import { sha256Hex } from "../clipboard/sha256Hex";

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

  const load = useCallback(async () => {
    let text = "";
    try {
      text = await readNote(path, guardRef.current);
    } catch (error) {
      console.error("read html failed", error);
    }
    setSaved({ text, hash: await sha256Hex(text) });
    setSource(text);
    setChangedOutside(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, guardKey]);

  useEffect(() => {
    setSaved(null);
    setTab("preview");
    void load();
  }, [load]);

  useEffect(() => {
    const stop = onFileChange((change) => {
      if (change.path !== path || change.kind !== "modified") return;
      if (dirtyRef.current) setChangedOutside(true);
      else void load();
    });
    return () => void stop.then((unsubscribe) => unsubscribe());
  }, [path, load]);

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
