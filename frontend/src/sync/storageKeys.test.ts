import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { storedPreferences } from "../store/preferences";
import {
  forgetStamping,
  readActivityStatus,
  readMap,
  readServerMap,
  recordSyncedAt,
  stampServerMaps,
  syncedAt,
  writeServerMap,
} from "./storageKeys";

const A = "https://a.example/";
const B = "https://b.example";

beforeEach(() => {
  localStorage.clear();
  forgetStamping();
});
afterEach(() => vi.unstubAllGlobals());

describe("the page's stored values", () => {
  // Each preference key: the stored text and what the page reads from it (bad or old text → default).
  it.each([
    ["context.mentionSound", "off", { mentionSound: false }],
    ["context.mentionSound", "no", { mentionSound: true }],
    ["context.lineNumbers", "on", { lineNumbers: true }],
    ["context.lineNumbers", "1", { lineNumbers: false }],
    ["context.propertiesMode", "source", { propertiesMode: "source" }],
    ["context.propertiesMode", "shown", { propertiesMode: "hidden" }],
    ["context.mapsMode", "always", { mapsMode: "always" }],
    ["context.mapsMode", "", { mapsMode: "ask" }],
    ["context.treeSort", "added", { treeSort: "added" }],
    ["context.treeSort", "size", { treeSort: "name" }],
    ["context.activityStatus", "away", { activityStatus: "away" }],
    ["context.activityStatus", "gone", { activityStatus: "online" }],
    ["context.editorMeasure", "101", { editorMeasure: "100" }],
    ["context.readableLineLength", "on", { editorMeasure: "88" }],
  ])("%s = %j reads as %j", (key, text, read) => {
    localStorage.setItem(key, text);
    expect(storedPreferences()).toMatchObject(read);
  });

  it("takes an account's activity status over the unkeyed one, and ignores a malformed one", () => {
    localStorage.setItem("context.activityStatus", "busy");
    localStorage.setItem("context.activityStatus.k1", "invisible");
    localStorage.setItem("context.activityStatus.k2", "asleep");
    expect([readActivityStatus("k1"), readActivityStatus("k2"), readActivityStatus(null)]).toEqual([
      "invisible",
      "busy",
      "busy",
    ]);
  });

  it("reads a map's non-empty strings only, and text that is not an object as empty", () => {
    localStorage.setItem("m", JSON.stringify({ a: "x", b: "", c: 3, d: null, e: ["y"] }));
    expect(readMap("m")).toEqual({ a: "x" });
    for (const text of ["[1,2]", '"x"', "{broken", "null"]) {
      localStorage.setItem("m", text);
      expect(readMap("m")).toEqual({});
    }
  });

  it("answers defaults and drops writes when storage refuses", () => {
    const refuse = () => {
      throw new Error("storage refused");
    };
    vi.stubGlobal("localStorage", { getItem: refuse, setItem: refuse, removeItem: refuse });
    expect(storedPreferences()).toMatchObject({ activityStatus: "online", mentionSound: true, treeSort: "name" });
    expect(() => writeServerMap("context.vaultFolders", A, { v: "/x" })).not.toThrow();
    expect(readServerMap("context.vaultFolders", A)).toEqual({});
    expect(() => recordSyncedAt(A, "v", 1)).not.toThrow();
  });
});

describe("the server-keyed maps", () => {
  it("overlay a server's own entries on the plain ones and hide other servers' entries", () => {
    localStorage.setItem(
      "context.vaultFolders",
      JSON.stringify({ v1: "/old", v2: "/plain", "https://a.example|v1": "/a1", "https://b.example|v3": "/b3" }),
    );
    expect(readServerMap("context.vaultFolders", A)).toEqual({ v1: "/a1", v2: "/plain" });
    expect(readServerMap("context.vaultFolders", B)).toEqual({ v1: "/old", v2: "/plain", v3: "/b3" });
  });

  it("write plain before stamping, under the server after it, and keep other servers' entries", () => {
    localStorage.setItem("context.folderAccount", JSON.stringify({ "https://b.example|v9": "u9" }));
    writeServerMap("context.folderAccount", A, { v1: "u1" });
    expect(readMap("context.folderAccount")).toEqual({ v1: "u1", "https://b.example|v9": "u9" });

    stampServerMaps(A);
    expect(readMap("context.folderAccount")).toEqual({ "https://a.example|v1": "u1", "https://b.example|v9": "u9" });
    writeServerMap("context.folderAccount", A, { v2: "u2", v1: null });
    expect(readMap("context.folderAccount")).toEqual({ "https://a.example|v2": "u2", "https://b.example|v9": "u9" });
    expect(readServerMap("context.folderAccount", B)).toEqual({ v9: "u9" });
  });

  it("keep an entry under its server when it was stamped already, even before stamping", () => {
    localStorage.setItem("context.lastVaultByOrg", JSON.stringify({ "https://a.example|o1": "v1" }));
    writeServerMap("context.lastVaultByOrg", A, { o1: "v2" });
    expect(readMap("context.lastVaultByOrg")).toEqual({ "https://a.example|o1": "v2" });
  });

  it("record a channel's last synced time per server and ignore a malformed record", () => {
    recordSyncedAt(A, "v1", 1234);
    expect([syncedAt(A, "v1"), syncedAt(B, "v1")]).toEqual([1234, null]);
    localStorage.setItem("context.vaultSyncedAt", JSON.stringify({ "https://a.example|v1": "soon" }));
    expect(syncedAt(A, "v1")).toBeNull();
    localStorage.setItem("context.vaultSyncedAt", "[]");
    recordSyncedAt(A, "v2", 5);
    expect(JSON.parse(localStorage.getItem("context.vaultSyncedAt")!)).toEqual({ "https://a.example|v2": 5 });
  });
});
