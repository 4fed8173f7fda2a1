// @vitest-environment node
// Two computers, each a real `tavlen --serve` with its own home and a session made of the real
// parts, against one stand-in: Ada works on A, Bob on B. Local edits reach the sessions through
// each host's `files-changed`.
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startComputer, type Computer } from "./assembledHosts";
import { standinChannel, type Channel } from "./channelSocketFixture";
import { until } from "./standinFixture";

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
let bob: string;

const fileText = (c: Computer, path: string) =>
  existsSync(join(c.folder, path)) ? readFileSync(join(c.folder, path), "utf8") : null;
const edit = (c: Computer, path: string, text: string) => writeFileSync(join(c.folder, path), text);
const docIdOf = (path: string) => ch.docIds[Object.keys(NOTES).indexOf(path)];
const serverText = (path: string) => ch.standin.docs.text(docIdOf(path));
const logged = (c: Computer, event: string, path: string) =>
  c.assembled.session
    .syncLog()
    .entries()
    .some((e) => e.event === event && e.path === path);
/** Waits until the note reads `text` on both disks and on the server. */
const everywhere = (path: string, text: string) =>
  until(
    () => fileText(a, path) === text && fileText(b, path) === text && serverText(path) === text,
    `${path} reading ${JSON.stringify(text)} on both computers and the server`,
    20_000,
  );

beforeAll(async () => {
  ch = await standinChannel(NOTES);
  const state = ch.standin.state;
  const orgId = state.vaults.get(ch.vaultId)!.organizationId;
  const user = state.addUser({ email: "bob@example.test", name: "Bob" });
  bob = user.id;
  state.addMember(orgId, bob);
  (state.vaults.get(ch.vaultId) as unknown as { access: Map<string, string> }).access.set(bob, "write");
  const channel = { url: ch.standin.url, orgId, vaultId: ch.vaultId };
  a = await startComputer("A", {}, { ...channel, token: ch.token, userId: ch.userId });
  b = await startComputer("B", {}, { ...channel, token: ch.standin.signIn(user.email), userId: bob });
  for (const [path, text] of Object.entries(NOTES)) await everywhere(path, text);
}, 90_000);

afterEach(() => {
  ch.standin.faults.clear();
});

afterAll(async () => {
  await a?.stop();
  await b?.stop();
  await ch?.standin.stop();
});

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
    const access = (ch.standin.state.vaults.get(ch.vaultId) as unknown as { access: Map<string, string> }).access;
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
    expect(trashed(a)).toContain("view\nedited while view-only\n");
  });
});

/** The texts of every file under a computer's channel trash. */
function trashed(c: Computer): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    if (!existsSync(dir)) return;
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else found.push(readFileSync(full, "utf8"));
    }
  };
  walk(join(c.folder, ".context/trash"));
  return found;
}
