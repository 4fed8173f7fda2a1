// What the note browser tests share: a channel made through the host with a few notes in it, and
// reading a note back from the disk.
import { expect } from "./fixtures.mjs";
import fs from "node:fs";
import path from "node:path";

/** Makes a channel holding the given notes; answers its folder and epoch. */
export async function channelWith(serve, name, files) {
  const parent = path.join(serve.home, "Documents");
  fs.mkdirSync(parent, { recursive: true });
  const created = await serve.call("create_vault", { parent, name });
  expect(created.status, created.text).toBe(200);
  const { epoch, path: root } = created.json;
  for (const [file, text] of Object.entries(files))
    fs.writeFileSync(path.join(root, file), text);
  return { root, epoch };
}

/** A function reading a note of the channel from the disk, for `expect.poll`. */
export const readFile = (root, file) => () =>
  fs.readFileSync(path.join(root, file), "utf8");
