// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_FILE_TYPES, type FileTypeEntry, type FileTypeList } from "../native/fileTypes";
import { ContentBackoff, OrgFileTypeLists } from "./orgFileTypes";

afterEach(() => vi.restoreAllMocks());

const script: FileTypeEntry = { match: "sh", by: "extension", kind: "text", group: "scripts", executable: true };
const withScripts: FileTypeList = { version: 1, entries: [...DEFAULT_FILE_TYPES.entries, script] };
const server = (list: FileTypeList) => ({ getOrgFileTypes: async () => list });
const matches = (list: FileTypeList) => list.entries.map((e) => e.match);

describe("an organisation's file types", () => {
  it("keeps an entry out while one channel refuses it, until that channel accepts or closes", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const lists = new OrgFileTypeLists();
    let refuse = true;
    lists.registerChannelTypes("o", async () => true, "/a");
    const closeB = lists.registerChannelTypes("o", async () => !refuse, "/b");
    expect(await lists.refreshOrgTypes(server(withScripts), "o")).toBe(true);
    expect(matches(lists.effective("o"))).not.toContain("sh");
    refuse = false;
    await lists.refreshOrgTypes(server(withScripts), "o");
    expect(lists.effective("o")).toBe(withScripts);
    refuse = true;
    await lists.refreshOrgTypes(server({ ...withScripts, version: 2 }), "o");
    expect(matches(lists.effective("o"))).toContain("sh");
    closeB();
    expect(lists.effective("o").version).toBe(2);
  });

  it("removes a dropped entry before any channel has answered", async () => {
    const lists = new OrgFileTypeLists();
    let answer: (taken: boolean) => void = () => {};
    const seen: string[][] = [];
    lists.onChange((_, list) => seen.push(matches(list)));
    lists.registerChannelTypes("o", async () => true, null);
    await lists.refreshOrgTypes(server(withScripts), "o");
    lists.registerChannelTypes("o", () => new Promise((done) => (answer = done)), null);
    const dropped = { version: 2, entries: withScripts.entries.filter((e) => e.match !== "md") };
    const refresh = lists.refreshOrgTypes(server(dropped), "o");
    await vi.waitFor(() => expect(matches(lists.effective("o"))).not.toContain("md"));
    answer(true);
    expect(await refresh).toBe(true);
    expect(seen.at(-1)).not.toContain("md");
  });

  it("keeps the list held when the server's cannot be fetched", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const lists = new OrgFileTypeLists();
    const failing = {
      getOrgFileTypes: () => Promise.reject(new Error("The server's list of file types could not be read")),
    };
    expect(await lists.refreshOrgTypes(failing, "o")).toBe(false);
    expect(lists.effective("o")).toBe(DEFAULT_FILE_TYPES);
  });
});

describe("the content retry table", () => {
  it("waits 1, 2, 5, 15, 60 and 60 minutes after six failures, and can try all once now", () => {
    const table = new ContentBackoff();
    const waits: number[] = [];
    for (let i = 0, now = 0; i < 6; i += 1) {
      table.record("n", now);
      waits.push((table.nextAt("n")! - now) / 60_000);
      now = table.nextAt("n")!;
    }
    expect(waits).toEqual([1, 2, 5, 15, 60, 60]);
    table.record("m", 0);
    expect(table.earliestNextAt()).toBe(60_000);
    expect(table.isWaiting("m", 59_999) && !table.isWaiting("m", 60_000)).toBe(true);
    table.allowOneTryNow(10);
    expect([table.isWaiting("m", 10), table.attempts("n")]).toEqual([false, 6]);
  });
});
