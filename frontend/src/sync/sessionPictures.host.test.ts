// @vitest-environment node
// Pictures and PDFs between two computers, each a real `tavlen --serve` running a session of the
// real parts against one stand-in: added on one computer they reach the other's disk, deleted there
// they leave the first, and a picture changed on both before they synced keeps both versions.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { twoComputers, type Computer } from "./testing/assembledHosts";
import type { Channel } from "./testing/channelSocketFixture";
import { until } from "./testing/standinFixture";

let ch: Channel;
let a: Computer;
let b: Computer;
let stop: () => Promise<void>;

/** A file's bytes; null when it is not there (also when it left since the folder was listed). */
function bytesOf(c: Computer, path: string): Buffer | null {
  try {
    return readFileSync(join(c.folder, path));
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "ENOENT") return null;
    throw error;
  }
}
const sha = (bytes: Buffer | string) => createHash("sha256").update(bytes).digest("hex");
const serverPictures = () => [...ch.standin.state.pictures.values()].filter((p) => p.vaultId === ch.vaultId);
/** A small file of these bytes that reads as a picture by its name. */
const picture = (seed: string) => Buffer.from(`\x89PNG\r\n\x1a\n${seed}`.repeat(40));

beforeAll(async () => {
  ({ ch, a, b, stop } = await twoComputers({ "Read me.md": "# Read me\n" }));
  await until(() => bytesOf(b, "Read me.md") !== null, "the note on B", 60_000);
}, 120_000);

afterAll(() => stop?.());

describe("pictures between two computers", { timeout: 90_000 }, () => {
  it("a picture and a PDF added on A reach B's disk, and deleted on B they leave A", async () => {
    const png = picture("diagram");
    const pdf = Buffer.from("%PDF-1.4\n%%EOF\n");
    writeFileSync(join(a.folder, "diagram.png"), png);
    writeFileSync(join(a.folder, "spec sheet.pdf"), pdf);
    await until(
      () => bytesOf(b, "diagram.png")?.equals(png) === true && bytesOf(b, "spec sheet.pdf")?.equals(pdf) === true,
      "both files on B",
      60_000,
    );
    expect(
      serverPictures()
        .map((p) => p.path)
        .sort(),
    ).toEqual(["diagram.png", "spec sheet.pdf"]);

    rmSync(join(b.folder, "diagram.png"));
    await until(() => !serverPictures().some((p) => p.path === "diagram.png"), "the server deleting it", 30_000);
    await until(() => bytesOf(a, "diagram.png") === null, "A's copy leaving its folder", 30_000);
    // A's copy went to its channel trash, not away.
    const trash = readdirSync(join(a.folder, ".context", "trash"), { recursive: true }).map(String);
    expect(trash.some((p) => p.endsWith("diagram.png"))).toBe(true);
    expect(bytesOf(a, "spec sheet.pdf")?.equals(pdf)).toBe(true);
  });

  it("a picture changed on both computers before they synced keeps the server's under its name and a copy beside it", async () => {
    const start = picture("v1");
    writeFileSync(join(a.folder, "plan.png"), start);
    await until(() => bytesOf(b, "plan.png")?.equals(start) === true, "the picture on B", 60_000);
    const onA = picture("changed on A");
    const onB = picture("changed on B");
    writeFileSync(join(a.folder, "plan.png"), onA);
    writeFileSync(join(b.folder, "plan.png"), onB);
    // Both versions end up on both disks: one under the name, the other as a copy named for its
    // computer. A version is set aside before the other comes down under the name, so a file
    // listed may have left by the time it is read: that state is not the settled one.
    const versions = (c: Computer) =>
      readdirSync(c.folder)
        .filter((name) => name.startsWith("plan") && name.endsWith(".png"))
        .map((name) => bytesOf(c, name))
        .map((bytes) => (bytes === null ? "left while listed" : sha(bytes)))
        .sort();
    const both = [sha(onA), sha(onB)].sort();
    await until(
      () =>
        JSON.stringify(versions(a)) === JSON.stringify(both) && JSON.stringify(versions(b)) === JSON.stringify(both),
      "both versions on both computers",
      60_000,
    );
    expect(sha(bytesOf(a, "plan.png")!)).toBe(sha(bytesOf(b, "plan.png")!));
    const told = [...a.notices, ...b.notices].filter((n) => n.includes("was changed on this computer and on another"));
    expect(told).toHaveLength(1);
    expect(told[0]).toMatch(/^"plan\.png" was changed .* your version is now "plan \(.+\)\.png", beside it\./);
    expect(told[0]).toContain("Everyone who can see the folder has both.");
    expect(told[0]).toContain("[Show both]");
  });

  it("a picture changed on both while one computer was closed keeps both when it opens again", async () => {
    const start = picture("v1 of the map");
    writeFileSync(join(a.folder, "map.png"), start);
    await until(() => bytesOf(b, "map.png")?.equals(start) === true, "the picture on B", 60_000);
    await b.as(() => b.assembled.session.stop());
    const onA = picture("the map as A drew it");
    const onB = picture("the map as B drew it");
    writeFileSync(join(a.folder, "map.png"), onA);
    await until(
      () => serverPictures().find((p) => p.path === "map.png")?.sha256 === sha(onA),
      "A's change on the server",
      30_000,
    );
    writeFileSync(join(b.folder, "map.png"), onB);
    await b.restart();
    // B keeps its own version beside the server's, named for B's computer, and sends it.
    await until(() => bytesOf(b, "map.png")?.equals(onA) === true, "the server's version under the name on B", 30_000);
    const copyOnB = readdirSync(b.folder).find((n) => n.startsWith("map (") && n.endsWith(").png"));
    expect(copyOnB).toBeDefined();
    expect(bytesOf(b, copyOnB!)?.equals(onB)).toBe(true);
    await until(() => bytesOf(a, copyOnB!)?.equals(onB) === true, "B's version beside it on A", 30_000);
    expect(bytesOf(a, "map.png")?.equals(onA)).toBe(true);
  });
});
