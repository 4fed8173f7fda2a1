// @vitest-environment node
// Notes of the channel this computer cannot write under their names (a name Windows refuses, made
// by a teammate on another system): they stay on the server untouched, are shown as not on this
// computer, and are never taken as deleted here, across restarts too.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import * as commands from "../native/commands";
import { computerPerTest, fileText, notesOnDisk } from "./testing/assembledHosts";
import { until, untilRequestsRest } from "./testing/standinFixture";

const { channel, computer } = computerPerTest();
const REFUSED = "a name Windows would read as another name is not allowed";

describe("server notes this computer cannot write", { timeout: 90_000 }, () => {
  it("stay on the server and are shown as not written here, across a restart", async () => {
    const ch = await channel({ "a:b.md": "# Colon\n", "ok.md": "# Ok\n" });
    const a = await computer(ch, {});
    const serverPaths = () =>
      ch.standin.state
        .notesOf(ch.vaultId)
        .map((n) => n.relPath)
        .sort();
    await until(() => fileText(a, "ok.md") === "# Ok\n", "the writable note on disk", 30_000);
    await untilRequestsRest(ch.standin);
    const before = ch.standin.state.notesOf(ch.vaultId).find((n) => n.relPath === "a:b.md")!;
    const notWritten = () =>
      a.assembled.session
        .syncFailures()
        .registry.map((f) => `${f.kind} ${f.path}: ${f.reason}`)
        .filter((row) => row.includes("a:b.md"));
    for (let run = 0; run < 3; run++) {
      if (run > 0) await a.restart();
      await until(() => notWritten().length > 0, "the note listed as not written here", 30_000);
      await untilRequestsRest(ch.standin);
      expect(notWritten()).toEqual([`materialize a:b.md: ${REFUSED}`]);
      expect(serverPaths()).toEqual(["a:b.md", "ok.md"]);
      expect(ch.standin.docs.text(before.docId)).toBe("# Colon\n");
      expect(notesOnDisk(a.folder)).toEqual(["ok.md"]);
      expect(a.assembled.registry.baselineDocs.has(before.docId)).toBe(false);
    }
  });

  it("of a name another note has but for letter case or accents: one file, the other listed as not written", async () => {
    const nfc = "Caf\u00e9.md";
    const nfd = "Cafe\u0301.md";
    const ch = await channel({ "Case.md": "# Upper\n", "case.md": "# Lower\n", [nfc]: "# NFC\n", [nfd]: "# NFD\n" });
    const a = await computer(ch, {});
    const before = ch.standin.state.notesOf(ch.vaultId).map((n) => `${n.relPath} ${ch.standin.docs.text(n.docId)}`);
    await until(() => notesOnDisk(a.folder).length === 2, "one file of each name", 30_000);
    await until(() => a.assembled.registry.failures().length === 2, "the twins listed", 30_000);
    await untilRequestsRest(ch.standin);
    const rows = () =>
      a.assembled.session
        .syncFailures()
        .registry.map((f) => `${f.kind} ${f.path}`)
        .sort();
    // The first listed of each name is the one on disk; the other is listed, and never registered again.
    const expected = [`materialize ${nfd}`, "materialize case.md"].sort();
    expect(notesOnDisk(a.folder)).toEqual([nfc, "Case.md"].sort());
    expect(rows()).toEqual(expected);
    expect(a.assembled.registry.failures()[0]!.reason).toMatch(/only in letter case or accents/);
    await a.restart();
    await until(() => rows().length === 2, "the twins listed again", 30_000);
    await untilRequestsRest(ch.standin);
    expect(rows()).toEqual(expected);
    expect(notesOnDisk(a.folder)).toEqual([nfc, "Case.md"].sort());
    expect(ch.standin.state.notesOf(ch.vaultId).map((n) => `${n.relPath} ${ch.standin.docs.text(n.docId)}`)).toEqual(
      before,
    );
  });
  it("of a name another note has but for letter case, both files already on a disk that tells them apart: neither is merged", async () => {
    const notes = { "Case.md": "# Upper\n", "case.md": "# Lower\n" };
    const ch = await channel(notes);
    const a = await computer(ch, notes);
    const texts = () =>
      new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.relPath, ch.standin.docs.text(n.docId)]));
    const pathOf = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.relPath, n.docId]));
    await until(() => a.assembled.registry.failures().length === 1, "the twin listed", 30_000);
    await until(() => a.assembled.store.pendingColdDocs().length === 0, "the start's texts taken", 30_000);
    await untilRequestsRest(ch.standin);
    // The first listed keeps its own file; the other note is listed, and its file here is no copy of either.
    expect(a.assembled.registry.pathForDocId(pathOf.get("Case.md")!)).toBe("Case.md");
    expect(a.assembled.registry.pathForDocId(pathOf.get("case.md")!)).toBeUndefined();
    expect(a.assembled.session.syncFailures().registry.map((f) => `${f.kind} ${f.path}`)).toEqual([
      "materialize case.md",
    ]);
    expect(a.assembled.registry.failures()[0]!.reason).toMatch(
      /Case\.md is the one on this computer\. The file case\.md here is not synced\.$/,
    );
    expect(texts()).toEqual(new Map(Object.entries(notes)));
    // Edits of both files: the kept note takes its own file's, the other's reaches no note.
    writeFileSync(join(a.folder, "Case.md"), "# Upper edited here\n");
    writeFileSync(join(a.folder, "case.md"), "# Lower edited here\n");
    await until(() => texts().get("Case.md") === "# Upper edited here\n", "the kept note's edit on the server", 30_000);
    await untilRequestsRest(ch.standin);
    await a.restart();
    await until(() => a.assembled.registry.failures().length === 1, "the twin listed again", 30_000);
    await untilRequestsRest(ch.standin);
    expect(texts()).toEqual(
      new Map([
        ["Case.md", "# Upper edited here\n"],
        ["case.md", "# Lower\n"],
      ]),
    );
    expect(notesOnDisk(a.folder)).toEqual(["Case.md", "case.md"]);
    expect(fileText(a, "case.md")).toBe("# Lower edited here\n");
    // Moved in the program, the other's file moves on disk only, and then syncs as a note of its own;
    // the other note is listed as before, its file no longer here.
    const moved = await a.as(() =>
      a.assembled.registry.moveInApp("case.md", "moved.md", (from, to) => commands.renamePath(from, to, a.epoch)),
    );
    expect(moved).toEqual({ kind: "moved" });
    await until(
      () => texts().get("moved.md") === "# Lower edited here\n",
      "the moved file as a note of its own",
      30_000,
    );
    await untilRequestsRest(ch.standin);
    expect(texts()).toEqual(
      new Map([
        ["Case.md", "# Upper edited here\n"],
        ["case.md", "# Lower\n"],
        ["moved.md", "# Lower edited here\n"],
      ]),
    );
    expect(a.assembled.registry.pathForDocId(pathOf.get("Case.md")!)).toBe("Case.md");
    await until(
      () => !/not synced/.test(a.assembled.registry.failures()[0]?.reason ?? "not synced"),
      "the row told again",
      30_000,
    );
    expect(a.assembled.registry.failures().map((f) => `${f.kind} ${f.path}`)).toEqual(["materialize case.md"]);
  });
});
