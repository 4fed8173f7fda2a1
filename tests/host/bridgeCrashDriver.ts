// The child of the bridge's crash test: a page's bridge in its own Node process, writing one note
// through the serve door in a loop. It prints "appended <token>" when the host answered the append
// of the edit that typed <token>, and "written <tokens…>" when a write of the file was answered
// "written"; after the given number of answered writes it kills itself with SIGKILL, between the
// write and the confirmed replica that would follow it.
//   node driver.mjs <base> <token> <channel folder> <round> <writes before the kill>
import * as Y from "yjs";
import * as commands from "../../frontend/src/native/commands";
import { useServedHost } from "../../frontend/src/bridge/testing/servedTransport";
import { NoteBridge } from "../../frontend/src/bridge/noteBridge";
import { bridgeIo } from "../../frontend/src/bridge/standardIo";

const [base, token, folder, round, killAfter] = process.argv.slice(2);
useServedHost(base, token);

const say = (line: string) => process.stdout.write(line + "\n");
const tokensIn = (text: string) => text.match(/r\d+k\d+/g) ?? [];

const epoch = ((await commands.openVault(folder)) as { epoch: number }).epoch;
const io = bridgeIo(epoch);
io.onError = () => {};
const tokenOf = new WeakMap<Uint8Array, string>();
const append = io.persistence.appendUpdate;
io.persistence.appendUpdate = async (docId, update) => {
  await append(docId, update);
  const typed = tokenOf.get(update);
  if (typed) say(`appended ${typed}`);
};
let written = 0;
const write = io.writeFileAtomic;
io.writeFileAtomic = async (path, text, hash, durable) => {
  const answer = await write(path, text, hash, durable);
  if (answer === "written") {
    say(`written ${tokensIn(text).join(" ")}`);
    written += 1;
    if (written >= Number(killAfter)) process.kill(process.pid, "SIGKILL");
  }
  return answer;
};

const bridge = await NoteBridge.open(io, {
  docId: "crash-doc",
  path: "crash.md",
  config: { egestDebounceMs: 1 },
});
let current: string | null = null;
bridge.doc.on("update", (update: Uint8Array) => {
  if (current) tokenOf.set(update, current);
});
for (let k = 0; ; k += 1) {
  current = `r${round}k${k}`;
  bridge.edit((text: Y.Text) => text.insert(text.length, `${current}\n`));
  current = null;
  await bridge.writeThrough();
}
