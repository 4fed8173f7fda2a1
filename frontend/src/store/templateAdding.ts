/**
 * Adding a template's files to a channel that is already on this computer, when a template that
 * makes several channels is told to use an existing channel for one of them: only what the channel
 * is missing is written, and nothing it has is changed. Each file goes through the host one at a
 * time (`template_file_exists`, then `add_template_file`), which checks that the folder is a
 * channel and that the path is one a template may write, and never replaces what is on disk.
 *
 * A file that is there already, or that the host would not write, counts as already there; the
 * answer is the counts and the sentence the making view shows for the channel's row. No state.
 */
import { addTemplateFile, templateFileExists } from "../native/commands";
import type { TemplateFile } from "../rules/templateBundle";

export interface AddedToChannel {
  added: number;
  kept: number;
  note: string;
}

/** The making view's sentence for a channel a template added to. */
export function addedToChannelNote(name: string, added: number, kept: number): string {
  const files = added === 1 ? "1 file" : `${added} files`;
  return `${files} added to ${name}; ${kept} were already there and were left as they are.`;
}

/** Writes into `folder` (the existing channel's folder here, or null) each file it does not hold yet. */
export async function addTemplateToChannel(
  name: string,
  folder: string | null,
  files: readonly TemplateFile[],
): Promise<AddedToChannel> {
  if (folder === null)
    return { added: 0, kept: 0, note: `${name} is not on this computer, so nothing was added to it.` };
  let added = 0;
  for (const file of files) {
    try {
      if (!(await templateFileExists(folder, file.path)) && (await addTemplateFile(folder, file))) added += 1;
    } catch (error) {
      console.warn(`[template] ${file.path} was not added to ${name}`, error);
    }
  }
  const kept = files.length - added;
  return { added, kept, note: addedToChannelNote(name, added, kept) };
}
