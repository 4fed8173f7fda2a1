// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../native/testing/fakeHost";
import { DEFAULT_FILE_TYPES, setVaultFileTypes, type FileTypeList } from "../native/fileTypes";
import { fileTypesOnTheirWay, fileTypesSent, sendFileTypesOnOpen } from "./fileTypeSending";

let uninstall: (() => void) | null = null;
afterEach(() => {
  sendFileTypesOnOpen(null, () => {});
  uninstall?.();
  uninstall = null;
  vi.restoreAllMocks();
});

function hostFor(vault: string, epoch = 4) {
  const host = new FakeHost({ vault, epoch });
  uninstall = host.install();
  const sent = () =>
    host.calls.filter((c) => c.name === "set_file_types").map((c) => c.body as Record<string, unknown>);
  return { host, sent };
}

const withLogs = (version: number): FileTypeList => ({
  version,
  entries: [
    ...DEFAULT_FILE_TYPES.entries,
    { by: "extension", match: "log", kind: "text", group: "logs", executable: false },
  ],
});

describe("sending the channel's file types to the host", () => {
  it("sends the channel's list at opening and again when that channel's list changes", async () => {
    const { sent } = hostFor("/k/one");
    const changed = vi.fn();
    sendFileTypesOnOpen({ key: "/k/one", epoch: 4 }, changed);
    await fileTypesSent("/k/one");
    expect(sent()).toEqual([{ list: DEFAULT_FILE_TYPES, expectedEpoch: 4, vault: "/k/one" }]);
    expect(changed).not.toHaveBeenCalled();

    setVaultFileTypes("/k/other", withLogs(2));
    setVaultFileTypes("/k/one", withLogs(3));
    await fileTypesSent("/k/one");
    await vi.waitFor(() => expect(changed).toHaveBeenCalledTimes(1));
    expect(sent().map((b) => (b.list as FileTypeList).version)).toEqual([0, 3]);
  });

  it("sends nothing for a channel that has left the screen", async () => {
    const { sent } = hostFor("/k/two");
    sendFileTypesOnOpen({ key: "/k/two", epoch: 4 }, () => {});
    sendFileTypesOnOpen(null, () => {});
    setVaultFileTypes("/k/two", withLogs(5));
    await fileTypesSent("/k/two");
    expect(sent()).toHaveLength(1);
  });

  it("lets the tree wait for the list in flight, or take it along", async () => {
    const { host } = hostFor("/k/three");
    let answer: (v: number) => void = () => {};
    host.answer("set_file_types", () => new Promise<number>((resolve) => (answer = resolve)));
    sendFileTypesOnOpen({ key: "/k/three", epoch: 4 }, () => {});
    let settled = false;
    void fileTypesSent("/k/three").then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    expect(fileTypesOnTheirWay("/k/three")).toEqual(DEFAULT_FILE_TYPES);
    expect(fileTypesOnTheirWay("/k/elsewhere")).toBeNull();
    answer(0);
    await vi.waitFor(() => expect(settled).toBe(true));
    expect(fileTypesOnTheirWay("/k/three")).toBeNull();
    await expect(fileTypesSent("/k/elsewhere")).resolves.toBeUndefined();
  });

  it.each([
    ["a refused list is logged", 'not a file type: "a:b"', 1],
    ["a channel that left is silent", "vault-mismatch: another channel is open", 0],
  ])("%s and never thrown", async (_, refusal, warnings) => {
    const { host } = hostFor(`/k/refused-${warnings}`);
    host.refuse("set_file_types", refusal);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    sendFileTypesOnOpen({ key: `/k/refused-${warnings}`, epoch: 4 }, () => {});
    await expect(fileTypesSent(`/k/refused-${warnings}`)).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledTimes(warnings);
  });
});
