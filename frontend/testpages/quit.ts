// The page's quit flow on its own: a channel open on the host, an open note whose final flush
// writes it and touches the channel registry's sync record, and the host's quit_ready. The
// button stands in for the host's quit request (the test door cannot send one); `?stuck=1` makes
// the note's flush never settle and `?stepMs=` bounds each step.
import { openVault, quitReady, setVaultConfig, getVaultConfig, renamePath, writeNote } from "../src/native/commands";
import { ServerClient } from "../src/server/serverClient";
import { runQuitSequence, watchLifecycle } from "../src/shell/quitSequence";
import { ChannelRegistry } from "../src/sync/channelRegistry";

const query = new URLSearchParams(location.search);
const steps = document.getElementById("steps")!;
const root = document.getElementById("root")!;
const step = (text: string) => {
  const item = document.createElement("li");
  item.textContent = text;
  steps.append(item);
};

async function start(): Promise<void> {
  const { epoch } = (await openVault(query.get("folder") ?? "")) as { epoch: number };
  const registry = new ChannelRegistry(
    {
      readConfig: () => getVaultConfig(epoch),
      writeConfig: async (text) => (await setVaultConfig(text, epoch), step("record written")),
      movePath: (from, to) => renamePath(from, to, epoch),
      current: () => true,
    },
    new ServerClient({ baseUrl: "http://127.0.0.1:9" }),
  );
  registry.adoptChannel("org-1", "vault-1");

  const askers = new Set<() => void>();
  document.getElementById("ask")!.addEventListener("click", () => askers.forEach((ask) => ask()));
  watchLifecycle({
    onQuitRequested: async (handler) => (askers.add(handler), () => askers.delete(handler)),
    onCloseNotice: async () => () => {},
    onNotice: () => {},
    quit: () =>
      void runQuitSequence({
        flushOpenNote: () => {
          step("saving the open note");
          if (query.get("stuck") === "1") return new Promise(() => {});
          // The saved note touches the record, whose write is then still pending.
          return writeNote("Open note.md", "saved on quit\n", epoch).then(() => registry.markPushed("doc-1"));
        },
        configWritesSettled: () => registry.configWritesSettled(),
        stopSync: () => step("sync stopped"),
        quitReady: async () => (await quitReady(), step("quit_ready answered")),
        stepTimeoutMs: Number(query.get("stepMs") ?? 3000),
      }),
  });
  root.textContent = "ready";
}

start().catch((error: unknown) => (root.textContent = `failed: ${String(error)}`));
