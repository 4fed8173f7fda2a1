/**
 * Files dropped from the desktop: onto the tree they are imported into the folder under the
 * pointer; elsewhere, while the open note can take text, they are attached to it as picture links.
 */
import { importPaths, readExternalFile } from "../../native/commands";
import type { VaultGuard } from "../../native/guard";
import { savePicture, type PictureStore } from "../../editor/clipboard/pictureSaving";
import { attachTarget, type AttachTarget } from "./attachTarget";

const extensionOf = (path: string) => {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1) : "";
};
const stemOf = (path: string) => {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
};

/** The import's answer as the toast says it: "Imported <n> file(s)" or "Nothing imported", with skips. */
export function importWords(answer: { imported?: unknown[]; skipped?: number }): string {
  const imported = answer.imported?.length ?? 0;
  const skipped = answer.skipped ?? 0;
  const text = imported > 0 ? `Imported ${imported} file(s)` : "Nothing imported";
  return skipped > 0 ? `${text} · ${skipped} skipped` : text;
}

/** Imports `paths` into `folder`; answers the paths imported and the toast's words. */
export async function importDropped(folder: string, paths: string[], guard: VaultGuard) {
  const answer = (await importPaths(folder, paths, guard)) as { imported?: string[]; skipped?: number };
  return { imported: answer.imported ?? [], words: importWords(answer) };
}

/**
 * Attaches each file to the note as a picture link ("![<name>](attachments/<hash>.<ext>)"), the
 * links joined by line breaks and inserted at once, once the note's question allows it; the first
 * file that can't be saved fails it with its own failure, the pictures saved before it still joining
 * the note while it is open. Fails when
 * the note is no longer open (or takes no text) once they are saved, as its editor would take nothing.
 */
export async function attachDropped(
  paths: string[],
  target: AttachTarget,
  guard: VaultGuard,
  store?: PictureStore,
): Promise<void> {
  if (target.mayAttach && !(await target.mayAttach())) return;
  const links: string[] = [];
  const insertSaved = () => {
    if (links.length === 0) return;
    if (attachTarget() !== target || !target.editable())
      throw new Error(`${target.notePath} was closed before its pictures could join it`);
    target.insert(links.join("\n"));
  };
  for (const path of paths) {
    try {
      const bytes = await readExternalFile(path);
      const saved = await savePicture(bytes, extensionOf(path), target.notePath, store ?? guard);
      if ("error" in saved) throw new Error(saved.error);
      links.push(`![${stemOf(path)}](${saved.path})`);
    } catch (error) {
      // The file's own failure is the one to show; the note gone meanwhile only keeps the saved
      // pictures out of it.
      try {
        insertSaved();
      } catch (closed) {
        console.warn("[drop] the pictures saved before the failure did not join the note", closed);
      }
      throw error;
    }
  }
  insertSaved();
}
