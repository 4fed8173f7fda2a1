// @vitest-environment node
import { describe, expect, it } from "vitest";
import { pictureAction, type PictureSurroundings, type ServerPicture } from "./pictureDecision";

const S: ServerPicture = { id: "p1", path: "img/a.png", sha256: "new", size: 3, folderId: "F1" };
const AROUND: PictureSurroundings = {
  folderIdHere: "F1",
  folderOnDisk: true,
  tooBig: false,
  copiesHeld: false,
};
const agreedOld = { record: { path: "img/a.png", sha256: "old" } };
const agreedNew = { record: { path: "img/a.png", sha256: "new" } };

describe("pictureAction", () => {
  it.each<[string, Partial<PictureSurroundings>, ReturnType<typeof pictureAction>]>([
    ["added on the server", {}, { kind: "download", expectedSha: null }],
    ["added on the server into a folder not registered here yet", { folderIdHere: undefined }, { kind: "wait" }],
    ["added on both sides alike", { disk: "new" }, { kind: "agree" }],
    ["added on both sides differently", { disk: "mine" }, { kind: "copyThenDownload" }],
    ["added differently while copies are held", { disk: "mine", copiesHeld: true }, { kind: "conflict" }],
    ["unchanged", { ...agreedNew, disk: "new" }, { kind: "agree" }],
    [
      "changed on the server: the write is guarded by the agreed hash",
      { ...agreedOld, disk: "old" },
      { kind: "download", expectedSha: "old" },
    ],
    ["changed here", { ...agreedNew, disk: "mine" }, { kind: "sendReplace", expectedSha: "new" }],
    ["changed on both sides alike", { ...agreedOld, disk: "new" }, { kind: "agree" }],
    ["changed on both sides differently", { ...agreedOld, disk: "mine" }, { kind: "copyThenDownload" }],
    ["trashed here", { ...agreedNew }, { kind: "sendDelete" }],
    ["trashed here while it changed on the server", { ...agreedOld }, { kind: "forgetChanged" }],
    ["trashed here with its folder gone", { ...agreedNew, folderOnDisk: false }, { kind: "wait" }],
    ["too big to read here", { tooBig: true }, { kind: "skip" }],
    [
      "moved on the server",
      { record: { path: "old/a.png", sha256: "new" }, diskAtRecordPath: "new" },
      { kind: "moveLocal", from: "old/a.png", to: "img/a.png" },
    ],
    [
      "moved on the server, but changed here at the old path",
      { record: { path: "old/a.png", sha256: "new" }, diskAtRecordPath: "mine" },
      { kind: "wait" },
    ],
    [
      "moved on the server onto a taken path",
      {
        record: { path: "old/a.png", sha256: "new" },
        diskAtRecordPath: "new",
        disk: "other",
      },
      { kind: "wait" },
    ],
  ])("%s", (_name, around, expected) => {
    expect(pictureAction(S, { ...AROUND, ...around })).toEqual(expected);
  });
});
