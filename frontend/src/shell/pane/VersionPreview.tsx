import { useEffect, useRef } from "react";
import { EditorView } from "@codemirror/view";
import { createEditorState, readOnlyExtension } from "../../editor/editorSetup";
import { refreshLivePreview } from "../../editor/decorationPlugin";
import { useApp, useAppStore } from "../common/storeContext";
import { noteAssetResolver, type LocalFileUrls } from "./localFiles";

interface ShownVersion {
  versionId: string;
  content: string;
}

/** When the version's entry was made, from the store's list of the note's versions. */
function versionTime(versions: unknown, versionId: string): string {
  const list = Array.isArray(versions)
    ? (versions as { id?: string; versionId?: string; createdAt?: unknown; at?: unknown }[])
    : [];
  const entry = list.find((v) => (v.versionId ?? v.id) === versionId);
  const when = entry?.createdAt ?? entry?.at;
  return when === undefined ? "" : new Date(when as string | number).toLocaleString();
}

/** A read-only editor on an older version of the note, under a pill saying which. */
export function VersionPreview({ path, files }: { path: string; files: LocalFileUrls }) {
  const store = useAppStore();
  const preview = useApp((s) => s.versionPreview) as ShownVersion | null;
  const versions = useApp((s) => s.noteVersions);
  const titles = useApp((s) => s.titles);
  const host = useRef<HTMLDivElement>(null);
  const content = preview?.content;
  useEffect(() => {
    if (content === undefined || host.current === null) return;
    // Pictures resolve as in the note's own editor, through the channel's file addresses.
    const resolveAsset = noteAssetResolver(
      files,
      path,
      () => store.getState().vault !== null,
      () => view.dispatch({ effects: refreshLivePreview.of(null) }),
    );
    const view: EditorView = new EditorView({
      parent: host.current,
      state: createEditorState({
        doc: content,
        plainText: !/\.md$/i.test(path),
        getTitles: () => titles,
        resolveAsset,
        // The text area's name for screen readers, as the note's own editor has one.
        extraExtensions: [readOnlyExtension(true), EditorView.contentAttributes.of({ "aria-label": "Version text" })],
      }),
    });
    return () => view.destroy();
  }, [content, path, titles, files, store]);
  if (preview === null || typeof content !== "string") return null;
  return (
    // It scrolls on its own, so the keyboard can reach it to scroll it.
    <div className="version-preview" role="region" aria-label="Version preview" tabIndex={0}>
      <div className="version-preview-pill" role="status">
        Viewing version from {versionTime(versions, preview.versionId)}, read-only
      </div>
      <div className="version-preview-host" ref={host} />
    </div>
  );
}
