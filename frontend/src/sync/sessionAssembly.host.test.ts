// @vitest-environment node
// A session made of the real parts, on a real `tavlen --serve` against the stand-in: a note on
// disk reaches the server and a note on the server reaches the disk, and a new start checks only
// the notes edited while the channel was closed; each start sweeps the stored documents of notes
// that left the channel, keeping the note open in the editor.
import { existsSync, readFileSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import * as Y from "yjs";
import { afterEach, describe, expect, it } from "vitest";
import * as commands from "../native/commands";
import { startComputer, type Computer } from "./testing/assembledHosts";
import { standinChannel, type Channel } from "./testing/channelSocketFixture";
import { until } from "./testing/standinFixture";

let ch: Channel | undefined;
let computers: Computer[] = [];
afterEach(async () => {
  for (const c of computers) await c.stop();
  await ch?.standin.stop();
  computers = [];
  ch = undefined;
});

const fileText = (c: Computer, path: string) =>
  existsSync(join(c.folder, path)) ? readFileSync(join(c.folder, path), "utf8") : null;

describe("an assembled channel session", { timeout: 60_000 }, () => {
  it("pushes a note from disk and pulls a note from the server", async () => {
    const c = (ch = await standinChannel({ "from server.md": "bravo\n" }));
    const orgId = c.standin.state.vaults.get(c.vaultId)!.organizationId;
    const a = await startComputer("A", { "from disk.md": "alpha\n" }, { ...c, url: c.standin.url, orgId });
    computers.push(a);
    await until(() => fileText(a, "from server.md") === "bravo\n", "the server's note on disk");
    const pushed = () => c.standin.state.notesOf(c.vaultId).find((n) => n.relPath === "from disk.md");
    await until(
      () => pushed() !== undefined && c.standin.docs.text(pushed()!.docId) === "alpha\n",
      "the disk's note on the server",
    );
    expect(a.assembled.session.isEnabled()).toBe(true);
  });

  it("a teammate's text written to disk is not sent back as a change on this computer", async () => {
    const c = (ch = await standinChannel({ "theirs.md": "one\n", "mine.md": "mine\n" }));
    const orgId = c.standin.state.vaults.get(c.vaultId)!.organizationId;
    const a = await startComputer("A", {}, { ...c, url: c.standin.url, orgId });
    computers.push(a);
    await until(() => fileText(a, "mine.md") === "mine\n" && fileText(a, "theirs.md") === "one\n", "both notes");
    const docOf = (path: string) => c.standin.state.notesOf(c.vaultId).find((n) => n.relPath === path)!.docId;
    c.standin.docs.setText(docOf("theirs.md"), "one, and two\n");
    await until(() => fileText(a, "theirs.md") === "one, and two\n", "the teammate's text on disk");
    // An edit here, after the host told of the teammate's write: once it is on the server, that
    // report has been judged long since.
    await new Promise((resolve) => setTimeout(resolve, 500));
    writeFileSync(join(a.folder, "mine.md"), "mine, edited\n");
    await until(() => c.standin.docs.text(docOf("mine.md")) === "mine, edited\n", "this computer's edit on the server");
    const checked = a.assembled.session
      .syncLog()
      .entries()
      .filter((e) => e.event === "push-queued")
      .map((e) => e.path);
    expect(checked).toEqual(["mine.md"]);
  });

  it("hands each registry pass's last edits, creation times and colours to the page", async () => {
    const c = (ch = await standinChannel({ "plan.md": "charlie\n" }));
    const orgId = c.standin.state.vaults.get(c.vaultId)!.organizationId;
    const note = c.standin.state.notesOf(c.vaultId)[0] as unknown as Record<string, unknown>;
    Object.assign(note, { color: "blue", lastEditedAt: "2026-03-04T05:06:07.000Z", lastEditedBy: "u-bo" });
    note.lastEditedByName = "Bo";
    const told: { edited?: Record<string, unknown>; added?: Record<string, number>; colors?: Record<string, string> } =
      {};
    const host = {
      onNoteMeta: (edited: Record<string, unknown>, added: Record<string, number>) =>
        Object.assign(told, { edited, added }),
      onColors: (colors: Record<string, string>) => void (told.colors = colors),
    };
    const a = await startComputer("A", {}, { ...c, url: c.standin.url, orgId }, { host });
    computers.push(a);
    await until(() => told.edited?.["plan.md"] !== undefined, "the pass's last edits");
    // Stopped while its socket still connects, the session would leave the socket library a late error.
    await until(() => a.lines.some((l) => l.includes("→ synced")), "the channel's socket up");
    expect(told.edited?.["plan.md"]).toEqual({ userId: "u-bo", name: "Bo", at: Date.UTC(2026, 2, 4, 5, 6, 7) });
    expect(typeof told.added?.["plan.md"]).toBe("number");
    expect(told.colors).toEqual({ "plan.md": "blue" });
  });

  it("stores the last-live mark, so the next start checks only the note edited while the channel was closed", async () => {
    const notes = Object.fromEntries(Array.from({ length: 8 }, (_, i) => [`n${i}.md`, `note ${i}\n`]));
    const c = (ch = await standinChannel(notes));
    const orgId = c.standin.state.vaults.get(c.vaultId)!.organizationId;
    const a = await startComputer("A", {}, { ...c, url: c.standin.url, orgId });
    computers.push(a);
    const record = () => JSON.parse(readFileSync(join(a.folder, ".context", "config.json"), "utf8"));
    await until(() => Object.keys(notes).every((p) => fileText(a, p) === notes[p]), "every note on disk");
    await until(() => typeof record().lastLive === "number", "the last-live mark in the channel's record");
    expect(record().lastLive).toBeLessThan(Date.now() - 5_000);

    // The files were written moments ago: they are dated an hour back, as if the channel had been
    // closed since, so that only the edit below is newer than the mark (which is 5 s before the read).
    await until(() => record().lastLive > Date.now() - 60_000, "the mark of this start");
    await until(() => record().pushed?.length === 8, "every note confirmed");
    await a.as(() => a.assembled.session.stop());
    const hourAgo = new Date(Date.now() - 3_600_000);
    for (const path of Object.keys(notes)) utimesSync(join(a.folder, path), hourAgo, hourAgo);
    const stored = record();
    stored.lastLive = hourAgo.getTime() + 60_000;
    writeFileSync(join(a.folder, ".context", "config.json"), JSON.stringify(stored));
    const sent = () => c.standin.requests.filter((r) => r.path === "/api/sync-token").length;
    const before = sent();
    writeFileSync(join(a.folder, "n3.md"), "note 3, edited while closed\n");
    await a.restart();
    const edited = c.standin.state.notesOf(c.vaultId).find((n) => n.relPath === "n3.md")!;
    await until(() => c.standin.docs.text(edited.docId) === "note 3, edited while closed\n", "the edit on the server");
    await new Promise((resolve) => setTimeout(resolve, 1_000));
    // One note session for the edited note, not one for each of the eight.
    expect(sent() - before).toBeLessThanOrEqual(2);
  });

  it("sweeps the stored documents of notes that left the channel at its start, keeping the open note's", async () => {
    const c = (ch = await standinChannel({ "kept.md": "kept\n" }));
    const orgId = c.standin.state.vaults.get(c.vaultId)!.organizationId;
    let open: string | null = null;
    const a = await startComputer(
      "A",
      {},
      { ...c, url: c.standin.url, orgId },
      { onPrimed: (assembled) => assembled.session.setSuppressedDoc(open) },
    );
    computers.push(a);
    await until(() => fileText(a, "kept.md") === "kept\n", "the note on disk");
    const keptId = c.standin.state.notesOf(c.vaultId)[0].docId;
    // Stored histories of two documents no note of the channel has: one is the editor's note.
    const history = (text: string) => {
      const doc = new Y.Doc();
      doc.getText("content").insert(0, text);
      return Y.encodeStateAsUpdate(doc);
    };
    await a.as(() => commands.appendYjsUpdate("gone-doc", history("gone"), a.epoch));
    await a.as(() => commands.appendYjsUpdate("open-doc", history("open"), a.epoch));
    open = "open-doc";
    await a.restart();
    await until(() => a.lines.some((l) => l.startsWith("[crdt-gc] removed")), "the sweep's line");
    expect(a.lines.filter((l) => l.startsWith("[crdt-gc]"))).toEqual([
      expect.stringMatching(/^\[crdt-gc\] removed \d+ dead doc\(s\), 1 update row\(s\), reclaimed \d+\.\d MB$/),
    ]);
    const stored = (docId: string) => a.as(() => commands.loadYjsState(docId, a.epoch));
    expect((await stored("gone-doc")).updates).toEqual([]);
    expect((await stored("open-doc")).updates).toHaveLength(1);
    const kept = await stored(keptId);
    expect(kept.updates.length + (kept.snapshot === null ? 0 : 1)).toBeGreaterThan(0);
  });
});
