// @vitest-environment node
// Two computers, each a real `tavlen --serve` with its own home and a session made of the real
// parts, against one stand-in: Ada works on A, Bob on B. Local edits reach the sessions through
// each host's `files-changed`.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { accessOf, fileText, trashed, twoComputers, type Computer } from "./testing/assembledHosts";
import type { Channel } from "./testing/channelSocketFixture";
import { until } from "./testing/standinFixture";

const NOTES = {
  "shared.md": "top\nbottom\n",
  "offline.md": "offline\n",
  "later.md": "later\n",
  "history.md": "history\n",
  "viewonly.md": "view\n",
};

let ch: Channel;
let a: Computer;
let b: Computer;
let stop: () => Promise<void>;

const edit = (c: Computer, path: string, text: string) => writeFileSync(join(c.folder, path), text);
const docIdOf = (path: string) => ch.docIds[Object.keys(NOTES).indexOf(path)];
const serverText = (path: string) => ch.standin.docs.text(docIdOf(path));
const logged = (c: Computer, event: string, path: string) =>
  c.assembled.session
    .syncLog()
    .entries()
    .some((e) => e.event === event && e.path === path);
/** Waits until the note reads `text` on both disks and on the server. */
const everywhere = async (path: string, text: string) => {
  try {
    await until(
      () => fileText(a, path) === text && fileText(b, path) === text && serverText(path) === text,
      `${path} reading ${JSON.stringify(text)} on both computers and the server`,
      45_000,
    );
  } catch (error) {
    const read = { a: fileText(a, path), b: fileText(b, path), server: serverText(path) };
    throw new Error(`${(error as Error).message}; they read ${JSON.stringify(read)}`, { cause: error });
  }
};

beforeAll(async () => {
  ({ ch, a, b, stop } = await twoComputers(NOTES));
  for (const [path, text] of Object.entries(NOTES)) await everywhere(path, text);
}, 90_000);

afterEach(() => {
  ch.standin.faults.clear();
});

afterAll(() => stop?.());

describe("two computers on one channel", { timeout: 60_000 }, () => {
  it("a note edited on each ends with the merged text on both disks", async () => {
    edit(a, "shared.md", "top\nfrom A\nbottom\n");
    edit(b, "shared.md", "top\nbottom\nfrom B\n");
    await everywhere("shared.md", "top\nfrom A\nbottom\nfrom B\n");
  });

  it("an edit made while the server cannot be reached arrives after reconnecting", async () => {
    const mine = (call: { userId: string | null; hello?: unknown }) => call.userId === ch.userId;
    const faults = ch.standin.faults;
    faults.set("POST /api/sync-token", { status: 503, match: mine });
    faults.set("POST /api/vault-sync-token", { status: 503, match: mine });
    ch.standin.channels.close(1011, "server restarting", ch.vaultId);
    await until(() => a.assembled.session.channelStatus() !== "synced", "A losing its channel");
    edit(a, "offline.md", "offline\nwritten offline\n");
    await until(() => logged(a, "push-failed", "offline.md"), "A's push failing", 25_000);
    expect(serverText("offline.md")).toBe("offline\n");
    faults.clear();
    await everywhere("offline.md", "offline\nwritten offline\n");
  });

  it("Sync now sends an edit whose push failed", async () => {
    const faults = ch.standin.faults;
    faults.set("POST /api/sync-token", { status: 503, match: (call) => call.userId === ch.userId });
    edit(a, "later.md", "later\nsent by Sync now\n");
    await until(() => logged(a, "push-failed", "later.md"), "A's push failing", 25_000);
    faults.clear();
    await a.as(() => a.assembled.session.syncNow());
    await everywhere("later.md", "later\nsent by Sync now\n");
  });

  it("a note's history reset keeps its text, and later edits still merge", async () => {
    const docId = docIdOf("history.md");
    const answer = await a.as(() => a.assembled.session.resetNoteHistory(docId));
    expect(answer.bytesFreed).toBeGreaterThanOrEqual(0);
    expect(
      a.assembled.session
        .syncLog()
        .entries()
        .some((e) => e.event === "reset-history"),
    ).toBe(true);
    await until(() => a.assembled.registry.isPushed(docId), "the note sent again");
    edit(b, "history.md", "history\nafter the reset\n");
    await everywhere("history.md", "history\nafter the reset\n");
  });

  it("edits made under a view-only grant are held here, and set aside once editing is back", async () => {
    const access = accessOf(ch);
    const docId = docIdOf("viewonly.md");
    access.set(ch.userId, "read");
    edit(a, "viewonly.md", "view\nedited while view-only\n");
    await until(() => a.assembled.registry.heldEdits.has(docId), "the edit held on A");
    expect([serverText("viewonly.md"), fileText(b, "viewonly.md"), fileText(a, "viewonly.md")]).toEqual([
      "view\n",
      "view\n",
      "view\nedited while view-only\n",
    ]);
    access.set(ch.userId, "write");
    a.as(() => a.assembled.session.retryDoc(docId));
    await until(() => !a.assembled.registry.heldEdits.has(docId), "the held edit set aside");
    await everywhere("viewonly.md", "view\n");
    expect([...trashed(a).values()]).toContain("view\nedited while view-only\n");
  });
});
