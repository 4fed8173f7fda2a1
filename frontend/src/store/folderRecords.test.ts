import { beforeEach, describe, expect, it } from "vitest";
import { forgetStamping, readMap, stampServerMaps } from "../sync/storageKeys";
import { bindFolder, serverMap, unbindChannel } from "./folderRecords";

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
    unbindChannel(A, "v1");
    expect(readMap("context.vaultFolders")).toEqual({
      "https://a.example|v2": "/two",
      "https://b.example|v9": "/b",
    });
    expect(serverMap("context.vaultFolders", A)).toEqual({ v2: "/two" });
  });
});
