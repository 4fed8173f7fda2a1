import { afterEach, describe, expect, it } from "vitest";
import { FakeHost, noteHash } from "./testing/fakeHost";
import { invoke, listen } from "./transport";

let uninstall: (() => void) | undefined;
afterEach(() => uninstall?.());

describe("the fake host", () => {
  it("keeps the host's hash guard on saves", async () => {
    const host = new FakeHost({ notes: { "a.md": "one" } });
    uninstall = host.install();
    expect(await invoke("write_note", { path: "a.md", content: "two", expectedHash: await noteHash("one") })).toBe(
      "written",
    );
    expect(await invoke("write_note", { path: "a.md", content: "three", expectedHash: await noteHash("one") })).toBe(
      "changed",
    );
    expect(await invoke("read_note", { path: "a.md" })).toBe("two");
    // The hash of the empty text is SHA-256's well-known value, so the guard hashes as the host does.
    expect(await noteHash("")).toBe("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  });

  it("refuses a stale guard and an unknown command with the host's texts", async () => {
    const host = new FakeHost({ epoch: 3, notes: { "a.md": "x" } });
    uninstall = host.install();
    await expect(invoke("read_note", { path: "a.md", expectedEpoch: 2 })).rejects.toMatch(/^vault-mismatch/);
    await expect(invoke("read_note", { path: "a.md", expectedEpoch: 3, vault: "/else" })).rejects.toMatch(
      /^vault-mismatch/,
    );
    await expect(invoke("no_such_command")).rejects.toBe("Command no_such_command not found");
  });

  it("lists the tree and delivers events until unsubscribed", async () => {
    const host = new FakeHost({ notes: { "b/c.md": "", "a.md": "" } });
    uninstall = host.install();
    expect(await invoke("list_tree", {})).toEqual([
      { name: "a.md", path: "a.md" },
      { name: "b", path: "b", children: [{ name: "c.md", path: "b/c.md" }] },
    ]);
    const seen: unknown[] = [];
    const stop = await listen("files-changed", (p) => seen.push(p));
    host.emitFilesChanged(["a.md"]);
    stop();
    host.emit("files-changed", { vault: host.vault, changes: [] });
    expect(seen).toEqual([{ vault: host.vault, changes: [{ path: "a.md", kind: "modified" }] }]);
  });
});
