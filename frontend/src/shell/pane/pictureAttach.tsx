/**
 * The pane's attachment saver: a picture pasted or dropped into the note is stored beside it
 * ("<note's folder>/attachments/<hash>.<ext>") and its path from the note answered. Before that,
 * when the note is narrower in access than its folder, the user is asked whether to paste it
 * anyway, since the picture follows the folder's access. Refusals tell the user in one line.
 */
import { createRoot } from "react-dom/client";
import { savePicture, type PictureStore } from "../../editor/clipboard/pictureSaving";
import type { VaultGuard } from "../../native/guard";
import { ConfirmDialog } from "../dialogs/ConsequenceConfirm";

const QUESTION_TITLE = "Paste this picture?";
const LEFT_WORDS = "This note's file is no longer where it was on disk, so the picture was not added.";

/** The question's text for a note in `folder` ("" at the top of the channel). */
export function questionText(folder: string): string {
  const start = "This note is private, or someone is blocked from it. Pictures follow their folder's access, so";
  return folder === ""
    ? `${start} this picture will be saved in “attachments” at the top of the channel, and everyone who can see the top of the channel will be able to see it.`
    : `${start} this picture will be saved in “${folder}/attachments”, and everyone who can see the folder “${folder}” will be able to see it.`;
}

export interface AttachParts {
  notePath: string;
  /** Whether the note may take pictures now (an editable markdown note). */
  mayTake(): boolean;
  /** Whether the note's file is at `notePath` now (renamed or deleted on disk, it is not). */
  noteThere?(): Promise<boolean>;
  /** Whether the note is narrower in access than its folder (asked of the server). */
  narrower(): Promise<boolean>;
  /** Asks the question for the note's folder; true to paste anyway. */
  ask(folder: string): Promise<boolean>;
  notify(text: string, tone: "neutral" | "error"): void;
  /** Called after a picture was stored. */
  saved?(): void;
  /** The host's picture commands, or the guard of the channel they act on. */
  store?: PictureStore | VaultGuard;
}

const folderOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");

/** Whether pictures may join the note now: asks the question where the note needs it. */
export function pictureMayJoin(parts: AttachParts) {
  return async (): Promise<boolean> => {
    if (!parts.mayTake()) return false;
    let narrower = false;
    try {
      narrower = await parts.narrower();
    } catch (error) {
      console.warn("[pictures] could not ask whether this note is narrower than its folder", error);
    }
    if (narrower && !(await parts.ask(folderOf(parts.notePath)))) return false;
    // The note may have gone meanwhile: its editor closed, or its file left the path the picture
    // is put beside (it would make the folder the note left again, and link nothing).
    if (!parts.mayTake()) return false;
    if (parts.noteThere && !(await parts.noteThere().catch(() => true))) {
      parts.notify(LEFT_WORDS, "error");
      return false;
    }
    return true;
  };
}

/** The `saveAttachment` of the editor for one note. */
export function attachmentSaver(parts: AttachParts) {
  const mayJoin = pictureMayJoin(parts);
  return async (bytes: Uint8Array, extension: string): Promise<string | null> => {
    if (!(await mayJoin())) return null;
    const saved = await savePicture(bytes, extension, parts.notePath, parts.store);
    if ("error" in saved) {
      parts.notify(saved.error, "error");
      return null;
    }
    parts.saved?.();
    return saved.path;
  };
}

let openQuestion: ((yes: boolean) => void) | null = null;

/**
 * Shows the question as a confirm dialog; only one is open at a time, and a newer one answers the
 * older one with no.
 */
export function askPastePicture(folder: string): Promise<boolean> {
  openQuestion?.(false);
  return new Promise((resolve) => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const answer = (yes: boolean) => {
      if (openQuestion !== answer) return;
      openQuestion = null;
      root.unmount();
      host.remove();
      resolve(yes);
    };
    openQuestion = answer;
    root.render(
      <ConfirmDialog
        title={QUESTION_TITLE}
        confirm="Paste anyway"
        tone="accent"
        onConfirm={() => answer(true)}
        onCancel={() => answer(false)}
      >
        <p>{questionText(folder)}</p>
      </ConfirmDialog>,
    );
  });
}
