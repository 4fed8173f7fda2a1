/**
 * The host reads every start begins with, asked as soon as the page's script starts to run (the
 * entry's first import asks them, before the rest of the page's modules are evaluated and before
 * the first render), so that their answers are in by the time the boot needs them; and, once the
 * last channel's folder is known, the two reads that tell whether it is to be reopened. Each early
 * answer is handed out once; a later read, or one never asked early, asks the host then.
 */
import { channelKeptHere, getLastVault, getRecentVaults, getServerUrl, peekVaultStamp } from "../../native/commands";
import { appVersion } from "../../native/shellHelpers";

// Called through the imports' live bindings, as any other caller of these reads would.
const reads = {
  getLastVault: () => getLastVault(),
  getRecentVaults: () => getRecentVaults(),
  getServerUrl: () => getServerUrl(),
  appVersion: () => appVersion(),
};
type Reads = typeof reads;
type ReadName = keyof Reads;

const folderReads = {
  peekVaultStamp: (path: string) => peekVaultStamp(path),
  channelKeptHere: (path: string) => channelKeptHere(path),
};
type FolderReads = typeof folderReads;
type FolderReadName = keyof FolderReads;

const early = new Map<ReadName, Promise<unknown>>();
const earlyFolder = new Map<FolderReadName, { path: string; answer: Promise<unknown> }>();

/** The folder `get_last_vault` answers with (a path, or a record holding one), else null. */
export function pathOf(last: unknown): string | null {
  if (typeof last === "string") return last;
  if (last !== null && typeof last === "object" && typeof (last as { path?: unknown }).path === "string") {
    return (last as { path: string }).path;
  }
  return null;
}

// A refusal is the taker's to handle; one never taken is not an unhandled failure.
const kept = <T>(answer: Promise<T>) => {
  answer.catch(() => {});
  return answer;
};

/** Asks every start read now; the entry module calls it before the page's other modules run. */
export function askStartReads(): void {
  for (const name of Object.keys(reads) as ReadName[]) early.set(name, kept<unknown>(reads[name]()));
  // Asked before the boot takes the last channel's answer, so that these are asked first.
  early.get("getLastVault")!.then(
    (last) => {
      const path = pathOf(last);
      if (path === null) return;
      for (const name of Object.keys(folderReads) as FolderReadName[])
        earlyFolder.set(name, { path, answer: kept(folderReads[name](path)) });
    },
    () => {},
  );
}

/** The start's answer to read `name`: the one asked at the start the first time, else asked now. */
export function startRead<N extends ReadName>(name: N): ReturnType<Reads[N]> {
  const answer = early.get(name);
  early.delete(name);
  return (answer ?? reads[name]()) as ReturnType<Reads[N]>;
}

/**
 * The start's answer to read `name` of the folder `path`: the one asked once the last channel's
 * folder was known, the first time and for that folder, else asked now.
 */
export function startFolderRead<N extends FolderReadName>(name: N, path: string): ReturnType<FolderReads[N]> {
  const held = earlyFolder.get(name);
  earlyFolder.delete(name);
  return (held?.path === path ? held.answer : kept<unknown>(folderReads[name](path))) as ReturnType<FolderReads[N]>;
}
