/**
 * The host reads every start begins with, asked as soon as the page's script starts to run (the
 * entry's first import asks them, before the rest of the page's modules are evaluated and before
 * the first render), so that their answers are in by the time the boot needs them. Each early
 * answer is handed out once; a later read, or one never asked early, asks the host then.
 */
import { getLastVault, getRecentVaults, getServerUrl } from "../native/commands";
import { appVersion } from "../native/shellHelpers";

// Called through the imports' live bindings, as any other caller of these reads would.
const reads = {
  getLastVault: () => getLastVault(),
  getRecentVaults: () => getRecentVaults(),
  getServerUrl: () => getServerUrl(),
  appVersion: () => appVersion(),
};
type Reads = typeof reads;
type ReadName = keyof Reads;

const early = new Map<ReadName, Promise<unknown>>();

/** Asks every start read now; the entry module calls it before the page's other modules run. */
export function askStartReads(): void {
  for (const name of Object.keys(reads) as ReadName[]) {
    const answer = reads[name]();
    // A refusal is the taker's to handle; one never taken is not an unhandled failure.
    answer.catch(() => {});
    early.set(name, answer);
  }
}

/** The start's answer to read `name`: the one asked at the start the first time, else asked now. */
export function startRead<N extends ReadName>(name: N): ReturnType<Reads[N]> {
  const answer = early.get(name);
  early.delete(name);
  return (answer ?? reads[name]()) as ReturnType<Reads[N]>;
}
