// @vitest-environment node
// A folder renamed in the program while the server answers moves with 503, with a note inside it
// renamed too, on a real `tavlen --serve` running a session of the real parts against one stand-in:
// whether the folder is renamed back, its held rename is refused on its retry and put back, the
// server takes the same rename from elsewhere, the note is renamed once the server is back, or the
// folder is renamed while a pass reads the server, the server ends with the same note at its last
// place holding what was written there, one folder, and nothing taken for a delete. A held rename
// refused on its retry and put back leaves no mark that its file is still at the new name: a
// teammate's text comes down into the file where it is.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { computerPerTest, trashed } from "./testing/assembledHosts";
import { heldMoves } from "./testing/heldMoves";
import { until, untilRequestsRest } from "./testing/standinFixture";

const IN_FOLDER = { "F/Plan.md": "# Plan\n\nA long walk.\n", "Other.md": "# Other\n" };
const TYPED = "# Plan\n\nA long walk.\n\nWords written after the rename.\n";
const REFUSED = { status: 403, code: "forbidden", message: "Not allowed" };

const perTest = computerPerTest();
type Held = Awaited<ReturnType<typeof heldMoves>>;

describe("a folder's rename held with a note inside it renamed", { timeout: 180_000 }, () => {
  it.each<{ when: string; last: string; bothHeld?: boolean; steps: (held: Held) => Promise<void> }>([
    {
      when: "folder renamed back",
      last: "F/Plan2.md",
      bothHeld: true,
      steps: async ({ move, stop }) => {
        expect(await move("G", "F")).toEqual({ kind: "moved" });
        stop();
      },
    },
    {
      when: "folder move refused on retry",
      last: "F/Plan2.md",
      bothHeld: true,
      steps: async ({ ch, stop }) => {
        ch.standin.faults.set("*", {
          ...REFUSED,
          match: ({ method, path }: { method: string; path: string }) =>
            method === "PATCH" && path.includes("/folders/"),
        });
        stop();
      },
    },
    {
      when: "folder moved by another",
      last: "G/Plan2.md",
      bothHeld: true,
      steps: async ({ ch, stop }) => {
        stop();
        const folder = ch.standin.state.foldersOf(ch.vaultId).find((f: { path: string }) => f.path === "F");
        const answer = await fetch(`${ch.standin.url}/api/folders/${folder!.id}`, {
          method: "PATCH",
          headers: { authorization: `Bearer ${ch.token}`, "content-type": "application/json" },
          body: JSON.stringify({ name: "G", path: "G", parentId: null }),
        });
        expect(answer.status).toBe(200);
      },
    },
    {
      when: "note renamed after the outage",
      last: "G/Plan2.md",
      steps: async ({ move, stop }) => {
        expect(await move("F", "G")).toEqual({ kind: "pending" });
        stop();
        expect(await move("G/Plan.md", "G/Plan2.md")).toEqual({ kind: "moved" });
      },
    },
    {
      when: "folder renamed during a pass",
      last: "G/Plan2.md",
      steps: async ({ ch, move, stop }) => {
        expect(await move("F/Plan.md", "F/Plan2.md")).toEqual({ kind: "pending" });
        stop();
        // The folder is renamed while a pass waits for the server's folders, its tree read before.
        let listing = false;
        ch.standin.faults.set("GET /api/folders", { delayMs: 4_000, times: 1, match: () => ((listing = true), true) });
        await until(() => listing, "a pass listing the folders", 60_000);
        await new Promise((resolve) => setTimeout(resolve, 300));
        expect(await move("F", "G")).toEqual({ kind: "moved" });
      },
    },
  ])("ends as the same note at its last place ($when)", async ({ last, bothHeld, steps }) => {
    const held = await heldMoves(perTest, IN_FOLDER, "F/Plan.md");
    const { ch, docId, a, registry, move } = held;
    if (bothHeld) {
      // The note renamed, then its folder, both held.
      expect(await move("F/Plan.md", "F/Plan2.md")).toEqual({ kind: "pending" });
      expect(await move("F", "G")).toEqual({ kind: "pending" });
    }
    await steps(held);
    await until(() => registry.movesToSend.size === 0, "the held renames let go", 90_000);
    await untilRequestsRest(ch.standin);
    writeFileSync(join(a.folder, last), TYPED);
    await until(() => ch.standin.docs.text(docId) === TYPED, "the text written reaches the server", 60_000);
    await untilRequestsRest(ch.standin);
    const server = ch.standin.state.notesOf(ch.vaultId).map((n) => [n.relPath, n.docId === docId]);
    expect(server.sort()).toEqual([
      [last, true],
      ["Other.md", false],
    ]);
    const [folder, name] = last.split("/");
    expect(ch.standin.state.foldersOf(ch.vaultId).map((f: { path: string }) => f.path)).toEqual([folder]);
    expect(readdirSync(join(a.folder, folder))).toEqual([name]);
    expect(registry.pathForDocId(docId)).toBe(last);
    expect([...trashed(a).keys()]).toEqual([]);
  });
});

describe("a held rename refused on its retry and put back", { timeout: 180_000 }, () => {
  it("takes a teammate's text into the file at the name it went back to", async () => {
    const NOTES = { "Plan.md": "# Plan\n\nA long walk.\n", "Other.md": "# Other\n" };
    const { ch, docId, a, registry, move, stop } = await heldMoves(perTest, NOTES, "Plan.md");
    expect(await move("Plan.md", "Plan2.md")).toEqual({ kind: "pending" });
    ch.standin.faults.set("*", {
      ...REFUSED,
      match: ({ method }: { method: string }) => method === "PATCH",
    });
    stop();
    await until(() => registry.movesToSend.size === 0, "the held rename let go", 90_000);
    await untilRequestsRest(ch.standin);
    const teammate = "# Plan\n\nA teammate's words.\n";
    ch.standin.docs.setText(docId, teammate);
    const disk = () =>
      readdirSync(a.folder)
        .filter((f) => f.endsWith(".md"))
        .sort()
        .map((f) => [f, readFileSync(join(a.folder, f), "utf8")]);
    await until(() => disk().some(([, text]) => text === teammate), "the teammate's text on disk", 30_000);
    await untilRequestsRest(ch.standin);
    expect(disk()).toEqual([
      ["Other.md", "# Other\n"],
      ["Plan.md", teammate],
    ]);
  });
});
