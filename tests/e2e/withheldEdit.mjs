// The Plans channel on the page with Plan.md holding `text`, and a teammate's edit of a note that
// is on the stand-in while its frame to this computer is held back, still on its way.
import fs from "node:fs";
import { expect } from "./fixtures.mjs";
import { filesNamed } from "./filesOnDisk.mjs";
import { downloadInSync, signInOnPage } from "./signInPage.mjs";
import { docFrame } from "../standin/sockets/vaultSync.mjs";

/** Signs in, downloads Plans and waits for Plan.md on disk with `text`; answers its file and the channel's id. */
export async function planOnPage(page, { standin, server, docId }, text) {
  standin.docs.setText(docId, text);
  await signInOnPage(page, server, standin);
  await downloadInSync(page, "Plans");
  const file = () => filesNamed(server.home, "Plan.md")[0];
  await expect.poll(() => file() && fs.readFileSync(file(), "utf8")).toBe(text);
  return { file: file(), vaultId: standin.state.notes.get(docId).vaultId };
}

/** Sets a note's text on the server, its frame withheld from the channel's one socket. */
export function editWithheld(standin, vaultId, docId, text) {
  const sockets = [...standin.channels.sockets].filter(
    (s) => s.vaultId === vaultId,
  );
  expect(sockets).toHaveLength(1);
  standin.docs.setText(docId, text, "content", sockets[0]);
}

/** Sends the note's whole state down the channel: the withheld edit arrives. */
export function deliverWithheld(standin, vaultId, docId) {
  standin.channels.broadcast(
    vaultId,
    docFrame(docId, standin.docs.encode(docId)),
  );
}
