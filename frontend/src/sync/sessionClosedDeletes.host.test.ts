// @vitest-environment node
// Notes deleted on one computer while its channel was closed, each computer a real `tavlen --serve`
// running a session of the real parts against one stand-in: a note nobody changed meanwhile is
// deleted for everyone when the channel opens again; one edited on the other computer meanwhile,
// even in the moment between its check and its delete, comes back with that edit, and the person
// is told.
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as commands from "../native/commands";
import { fileText, trashed, twoComputers, type Computer } from "./testing/assembledHosts";
import type { Channel } from "./testing/channelSocketFixture";
import { until } from "./testing/standinFixture";

const NOTES = { "Plans/keep.md": "# Keep\n\nfirst\n", "Plans/old.md": "# Old\n\ngone\n" };

let ch: Channel;
let a: Computer;
let b: Computer;
let stop: () => Promise<void>;

const serverPaths = () => ch.standin.state.notesOf(ch.vaultId).map((n) => n.relPath);

beforeAll(async () => {
  ({ ch, a, b, stop } = await twoComputers(NOTES));
  await until(
    () => Object.entries(NOTES).every(([path, text]) => fileText(a, path) === text && fileText(b, path) === text),
    "every note on both computers",
    60_000,
  );
}, 120_000);

afterAll(() => stop?.());

describe("notes deleted while the channel was closed", { timeout: 90_000 }, () => {
  it("one changed elsewhere meanwhile comes back with the change and is told; one left alone is deleted for everyone", async () => {
    // A's channel closes; the notes' histories A holds stay as they were.
    await a.as(() => a.assembled.session.stop());
    rmSync(join(a.folder, "Plans/keep.md"));
    rmSync(join(a.folder, "Plans/old.md"));
    const edited = "# Keep\n\nfirst\n\nsecond, from B\n";
    writeFileSync(join(b.folder, "Plans/keep.md"), edited);
    const keep = ch.standin.state.notesOf(ch.vaultId).find((n) => n.relPath === "Plans/keep.md")!;
    await until(() => ch.standin.docs.text(keep.docId) === edited, "B's edit on the server", 30_000);

    await a.restart();
    await until(() => !serverPaths().includes("Plans/old.md"), "the untouched note deleted on the server", 30_000);
    await until(() => fileText(a, "Plans/keep.md") === edited, "the changed note back on A with B's edit", 30_000);
    expect(serverPaths()).toContain("Plans/keep.md");
    expect(a.notices).toContain(
      "A note you deleted while this channel wasn't syncing came back, because it was changed in the channel meanwhile (or it couldn't be checked): Plans/keep.md. Delete again if you still mean to.",
    );
    expect(
      a.assembled.session
        .syncLog()
        .entries()
        .map((e) => e.message),
    ).toContain("Plans/keep.md: deleted here while not syncing, kept (changed)");
    // The deleted note's text is kept in A's trash; B's copy goes to B's.
    expect(trashed(a).get("Plans/old.md")).toBe(NOTES["Plans/old.md"]);
    await until(() => fileText(b, "Plans/old.md") === null, "B's copy leaving its folder", 30_000);
    expect(fileText(b, "Plans/keep.md")).toBe(edited);
  });

  it("one changed between its check and its delete comes back with the change too", async () => {
    await a.as(() => a.assembled.session.stop());
    rmSync(join(a.folder, "Plans/keep.md"));
    a.notices.length = 0;
    const keep = ch.standin.state.notesOf(ch.vaultId).find((n) => n.relPath === "Plans/keep.md")!;
    const late = "# Keep\n\nfirst\n\nsecond, from B\n\nthird, as A's delete came\n";
    // The check finds the note unchanged; the teammate's edit lands as the delete arrives.
    ch.standin.faults.set(`DELETE /api/notes/${keep.docId}`, {
      times: 1,
      match: () => (ch.standin.docs.setText(keep.docId, late), true),
    });
    await a.restart();
    await until(() => fileText(a, "Plans/keep.md") === late, "the note back on A with the late edit", 30_000);
    expect(serverPaths()).toContain("Plans/keep.md");
    expect(a.notices).toContain(
      "A note you deleted while this channel wasn't syncing came back, because it was changed in the channel meanwhile (or it couldn't be checked): Plans/keep.md. Delete again if you still mean to.",
    );
  });

  it("one whose history this computer does not hold is kept and comes back with the server's text", async () => {
    await a.as(() => a.assembled.session.stop());
    const keep = ch.standin.state.notesOf(ch.vaultId).find((n) => n.relPath === "Plans/keep.md")!;
    await a.as(() => commands.clearYjsDoc(keep.docId, a.epoch));
    rmSync(join(a.folder, "Plans/keep.md"));
    a.notices.length = 0;
    const text = `${ch.standin.docs.text(keep.docId)}\nfourth, from B\n`;
    writeFileSync(join(b.folder, "Plans/keep.md"), text);
    await until(() => ch.standin.docs.text(keep.docId) === text, "B's edit on the server", 30_000);

    await a.restart();
    await until(() => fileText(a, "Plans/keep.md") === text, "the note back on A with the server's text", 30_000);
    expect(serverPaths()).toContain("Plans/keep.md");
  });

  it("a folder deleted meanwhile keeps the note changed elsewhere, in it, and its other notes are deleted for everyone", async () => {
    const trip = { "Trip/route.md": "# Route\n\nnorth\n", "Trip/list.md": "# List\n\ntent\n" };
    for (const [path, text] of Object.entries(trip)) {
      mkdirSync(join(b.folder, "Trip"), { recursive: true });
      writeFileSync(join(b.folder, path), text);
    }
    await until(
      () => Object.entries(trip).every(([path, text]) => fileText(a, path) === text),
      "B's new folder on A",
      60_000,
    );
    await a.as(() => a.assembled.session.stop());
    rmSync(join(a.folder, "Trip"), { recursive: true });
    a.notices.length = 0;
    const edited = "# Route\n\nnorth\n\nthen east, from B\n";
    writeFileSync(join(b.folder, "Trip/route.md"), edited);
    const route = ch.standin.state.notesOf(ch.vaultId).find((n) => n.relPath === "Trip/route.md")!;
    await until(() => ch.standin.docs.text(route.docId) === edited, "B's edit on the server", 30_000);

    await a.restart();
    await until(() => !serverPaths().includes("Trip/list.md"), "the untouched note deleted on the server", 30_000);
    await until(() => fileText(a, "Trip/route.md") === edited, "the changed note back in its folder on A", 30_000);
    expect(serverPaths()).toContain("Trip/route.md");
    expect(ch.standin.state.foldersOf(ch.vaultId).map((f) => (f as { path?: string }).path)).toContain("Trip");
    expect(trashed(a).get("Trip/list.md")).toBe(trip["Trip/list.md"]);
    await until(() => fileText(b, "Trip/list.md") === null, "B's copy leaving its folder", 30_000);
    expect(fileText(b, "Trip/route.md")).toBe(edited);
  });
});
