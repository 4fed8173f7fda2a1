// @vitest-environment node
import { afterEach, expect, it } from "vitest";
import { FakeHost } from "./testing/fakeHost";
import { onAnyFilesChanged, onFileChange, onFilesChanged } from "./events";
import { setCurrentVaultKey } from "./vaultKey";

let uninstall: (() => void) | undefined;
afterEach(() => {
  uninstall?.();
  setCurrentVaultKey(null);
});

it("files-changed reaches the foreground handlers for this channel and for events that name none", async () => {
  const host = new FakeHost({ vault: "/here" });
  uninstall = host.install();
  setCurrentVaultKey("/here");
  const foreground: unknown[] = [];
  const every: unknown[] = [];
  const single: unknown[] = [];
  await onFilesChanged((changes, vault) => foreground.push([changes.length, vault]));
  await onAnyFilesChanged((changes, vault) => every.push([changes.length, vault]));
  await onFileChange((change) => single.push(change.path));
  host.emit("files-changed", { vault: "/else", changes: [{ path: "x.md" }] });
  host.emit("files-changed", { changes: [{ path: "a.md" }, { path: "b.md" }] });
  host.emit("files-changed", { vault: "/here" });
  expect(foreground).toEqual([
    [2, undefined],
    [0, "/here"],
  ]);
  expect(every).toEqual([
    [1, "/else"],
    [2, undefined],
    [0, "/here"],
  ]);
  expect(single).toEqual(["a.md", "b.md"]);
});
