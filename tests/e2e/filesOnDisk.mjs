// What a real host wrote below its home folder, found as a person would look on the disk: the
// files of a name, and the folder a channel was downloaded or made in.
import fs from "node:fs";
import path from "node:path";

/** The files named `name` anywhere below `root`, the channels' own records (.context) left out. */
export function filesNamed(root, name) {
  return fs
    .readdirSync(root, { recursive: true })
    .map(String)
    .filter((p) => path.basename(p) === name && !p.includes(".context"))
    .map((p) => path.join(root, p));
}

/** The folder below `home` whose channel record names the channel `vaultId`, or null. */
export function channelFolderOf(home, vaultId) {
  const record = fs
    .readdirSync(home, { recursive: true })
    .map(String)
    .filter((p) => p.endsWith(path.join(".context", "config.json")))
    .find((p) => fs.readFileSync(path.join(home, p), "utf8").includes(vaultId));
  return record === undefined
    ? null
    : path.dirname(path.dirname(path.join(home, record)));
}
