// @vitest-environment node
// Picture sync between a channel folder on a real `tavlen --serve` and the stand-in: pictures
// added, changed, moved and trashed on each side, copies beside pictures changed on both, and
// downloads that never overwrite a picture changed here meanwhile.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { addPicture } from "../../../tests/standin/routes/pictures.mjs";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import { computerName } from "../native/commands";
import { DEFAULT_FILE_TYPES } from "../native/fileTypes";
import { stopServed, type ServedHost } from "../native/testing/hostForTests";
import { ServerClient } from "../server/serverClient";
import { ChannelGate } from "./channelGate";
import { PictureSync } from "./pictureSync";
import type { PictureSyncDeps } from "./pictureSyncDeps";
import { computerLabel } from "./pictureSyncDownloads";
import type { PassCounts } from "./pictureSyncPass";
import { hostPictureDeps } from "./pictureSyncHost";
import { servedChannel } from "./testing/syncTestSupport";

let server: ServedHost;
let standin: Standin;
let folder: string;
let epoch: number;
let vaultId: string;
let client: ServerClient;
let gitHead: string | undefined;
const folderIds = new Map<string, string | null>([["", null]]);

beforeAll(async () => {
  ({ server, folder, epoch } = await servedChannel("Pictures"));
  standin = await startStandin();
  const user = standin.state.addUser({ email: "ada@example.test", name: "Ada" });
  const orgId = standin.state.addOrg({ name: "Team", ownerId: user.id }).id;
  vaultId = standin.state.addVault({ organizationId: orgId, name: "Pictures" }).id;
  client = new ServerClient({ baseUrl: standin.url, token: standin.signIn(user.email) });
  const img = { id: "fold_img", vaultId, path: "img", name: "img", parentId: null };
  standin.state.folders.set(img.id, img);
  folderIds.set("img", img.id);
  mkdirSync(join(folder, "img"));
});

afterAll(async () => {
  await standin?.stop();
  await stopServed(server);
});

const sha = (bytes: string | Uint8Array) => createHash("sha256").update(bytes).digest("hex");
const write = (path: string, text: string) => writeFileSync(join(folder, path), text);
const read = (path: string) => readFileSync(join(folder, path), "utf8");
const onDisk = (path: string) => existsSync(join(folder, path));
const serverAt = (path: string) => [...standin.state.pictures.values()].find((p) => p.path === path);
const serverText = (path: string) => Buffer.from(serverAt(path)!.bytes).toString("utf8");
const setServer = (path: string, text: string) => {
  const p = serverAt(path)!;
  Object.assign(p, { bytes: Buffer.from(text), sha256: sha(text), size: text.length });
};
const trashed = () => readdirSync(join(folder, ".context"), { recursive: true }).map(String);

const hostDeps = () =>
  hostPictureDeps({
    client,
    vaultId,
    guard: epoch,
    gate: new ChannelGate(),
    isCurrent: () => true,
    folderIdOf: (path) => (folderIds.has(path.toLowerCase()) ? folderIds.get(path.toLowerCase())! : undefined),
    fileTypes: () => DEFAULT_FILE_TYPES,
    agreedGitHead: () => gitHead,
  });
const pictureSync = (overrides: Partial<PictureSyncDeps> = {}) => new PictureSync({ ...hostDeps(), ...overrides });
const nonZero = (counts: PassCounts) => Object.fromEntries(Object.entries(counts).filter(([, n]) => n > 0));

describe("picture sync against the stand-in", { timeout: 60_000 }, () => {
  const sync = () => pictureSync();

  it("brings both sides' additions, changes, moves and trashing across and ends agreed", async () => {
    addPicture(standin.state, { vaultId, path: "a.png", bytes: "server a" });
    addPicture(standin.state, { vaultId, path: "img/b.png", bytes: "server b", folderId: "fold_img" });
    write("c.png", "local c");
    write("img/d.png", "local d");
    const pictures = sync();
    expect(nonZero(await pictures.reconcile())).toEqual({ downloaded: 2, uploaded: 2 });
    expect([read("a.png"), read("img/b.png")]).toEqual(["server a", "server b"]);
    expect([serverText("c.png"), serverText("img/d.png")]).toEqual(["local c", "local d"]);

    // Changed and moved on each side.
    setServer("a.png", "server a, second");
    Object.assign(serverAt("img/b.png")!, { path: "b.png", folderId: null });
    write("c.png", "local c, second");
    renameSync(join(folder, "img/d.png"), join(folder, "img/d moved.png"));
    expect(nonZero(await pictures.reconcile())).toEqual({ downloaded: 1, uploaded: 1, movedOnServer: 1 });
    expect([read("a.png"), read("b.png"), onDisk("img/b.png")]).toEqual(["server a, second", "server b", false]);
    expect([serverText("c.png"), serverAt("img/d moved.png")?.folderId]).toEqual(["local c, second", "fold_img"]);

    // Trashed on each side.
    standin.state.pictures.delete(serverAt("a.png")!.id);
    rmSync(join(folder, "c.png"));
    expect(nonZero(await pictures.reconcile())).toEqual({ removed: 1, deletedOnServer: 1 });
    expect([onDisk("a.png"), serverAt("c.png")]).toEqual([false, undefined]);
    expect(trashed().some((p) => p.includes("a") && p.endsWith(".png"))).toBe(true);

    // Nothing left to do: the record, the disk and the server agree.
    expect(nonZero(await sync().reconcile())).toEqual({});
    const record = JSON.parse(read(".context/picture-sync.json")) as { pictures: Record<string, { path: string }> };
    const agreed = Object.values(record.pictures).map((r) => r.path);
    expect(agreed.sort()).toEqual(["b.png", "img/d moved.png"]);
    expect([...standin.state.pictures.values()].filter((p) => p.vaultId === vaultId).map((p) => p.path)).toEqual(
      expect.arrayContaining(agreed),
    );
  });

  it("keeps this computer's version beside a picture changed on both sides", async () => {
    const pictures = sync();
    await pictures.reconcile();
    setServer("b.png", "server b, theirs");
    write("b.png", "local b, mine");
    const told: unknown[] = [];
    const both = pictureSync({ onConflictCopy: (c) => told.push(c) });
    expect(nonZero(await both.reconcile())).toEqual({ copies: 1, downloaded: 1, uploaded: 1 });
    const copy = `b (${computerLabel(await computerName())}).png`;
    expect([read("b.png"), read(copy), serverText(copy)]).toEqual([
      "server b, theirs",
      "local b, mine",
      "local b, mine",
    ]);
    expect(told).toEqual([{ path: "b.png", copy, synced: true }]);
  });

  it("never overwrites a picture saved here while its new version came down", async () => {
    await sync().reconcile();
    setServer("b.png", "server b, third");
    const host = hostDeps();
    const racing = pictureSync({
      writeLocal: (path, bytes, expected) => {
        write(path, "saved here meanwhile");
        return host.writeLocal(path, bytes, expected);
      },
    });
    expect(nonZero(await racing.reconcile())).toEqual({ waiting: 1 });
    expect(read("b.png")).toBe("saved here meanwhile");
    // The next pass sees both changed and keeps both.
    expect(nonZero(await sync().reconcile())).toMatchObject({ copies: 1, downloaded: 1 });
    expect(read("b.png")).toBe("server b, third");
  });

  it("puts back pictures deleted while the disk shows an accident, and deletes nothing on the server", async () => {
    await sync().reconcile();
    const before = serverAt("b.png")!.sha256;
    rmSync(join(folder, "b.png"));
    gitHead = "a head this folder no longer has";
    const held: unknown[] = [];
    const counts = await pictureSync({ onDeletionsHeld: (n, accident) => held.push([n, accident]) }).reconcile();
    gitHead = undefined;
    expect(nonZero(counts)).toEqual({ held: 1 });
    expect(held).toEqual([[1, "git-checkout"]]);
    expect([sha(readFileSync(join(folder, "b.png"))), serverAt("b.png")?.sha256]).toEqual([before, before]);
  });
});
