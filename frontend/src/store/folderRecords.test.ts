import { beforeEach, describe, expect, it } from "vitest";
import { forgetStamping, readMap, stampServerMaps } from "../sync/storageKeys";
import { bindFolder, folderRecordsRevision, onFolderRecords, serverMap } from "./folderRecords";

const A = "https://a.example";

beforeEach(() => {
  localStorage.clear();
  forgetStamping();
});

describe("the channel folders on this computer", () => {
  it("are written plain until the maps are stamped, and under the server after", () => {
    localStorage.setItem("context.vaultFolders", JSON.stringify({ "https://b.example|v9": "/b" }));
    bindFolder(A, "v1", "/one");
    expect(readMap("context.vaultFolders")).toEqual({ v1: "/one", "https://b.example|v9": "/b" });

    stampServerMaps(A);
    bindFolder(A, "v2", "/two");
    expect(readMap("context.vaultFolders")).toEqual({
      "https://a.example|v1": "/one",
      "https://a.example|v2": "/two",
      "https://b.example|v9": "/b",
    });
    expect(serverMap("context.vaultFolders", A)).toEqual({ v1: "/one", v2: "/two" });
  });

  it("tell their listeners when a folder is bound, until they stop listening", () => {
    let told = 0;
    const stop = onFolderRecords(() => (told += 1));
    const before = folderRecordsRevision();
    bindFolder(A, "v1", "/one");
    expect([told, folderRecordsRevision() - before]).toEqual([1, 1]);
    stop();
    bindFolder(A, "v2", "/two");
    expect(told).toBe(1);
  });
});
