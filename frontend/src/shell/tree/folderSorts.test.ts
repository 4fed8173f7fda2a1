import { beforeEach, describe, expect, it } from "vitest";
import { folderSortOf, loadFolderSorts, rekeyFolderSorts, saveFolderSorts, withFolderSort } from "./folderSorts";

const ids: Record<string, string> = { Known: "f1" };
const idOf = (path: string) => ids[path];

describe("folder sort overrides", () => {
  beforeEach(() => localStorage.clear());

  it("keeps valid entries only, and removes the key when empty", () => {
    localStorage.setItem(
      "context.folderSorts.v1",
      JSON.stringify({ "path:A": "recent", "id:f1": "added", "path:B": "sideways", C: "name" }),
    );
    expect(loadFolderSorts("v1")).toEqual({ "path:A": "recent", "id:f1": "added" });
    localStorage.setItem("context.folderSorts.v2", "not json");
    expect(loadFolderSorts("v2")).toEqual({});
    saveFolderSorts("v1", {});
    expect(localStorage.getItem("context.folderSorts.v1")).toBeNull();
  });

  it("keys a folder by its server id when known, and rewrites path keys once the id is known", () => {
    let sorts = withFolderSort({}, "Known", "recent", idOf);
    sorts = withFolderSort(sorts, "Loose", "added", idOf);
    expect(sorts).toEqual({ "id:f1": "recent", "path:Loose": "added" });
    expect(folderSortOf(sorts, "Loose", idOf)).toBe("added");
    ids.Loose = "f2";
    const rekeyed = rekeyFolderSorts(sorts, idOf);
    expect(rekeyed).toEqual({ "id:f1": "recent", "id:f2": "added" });
    expect(rekeyFolderSorts(rekeyed, idOf)).toBe(rekeyed);
    expect(withFolderSort(rekeyed, "Loose", null, idOf)).toEqual({ "id:f1": "recent" });
    delete ids.Loose;
  });
});
