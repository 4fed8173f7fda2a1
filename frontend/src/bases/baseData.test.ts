// @vitest-environment node
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { FakeHost } from "../native/testing/fakeHost";
import { readBase } from "./baseData";

let host: FakeHost;
let uninstall: () => void;
beforeEach(() => {
  host = new FakeHost({
    notes: {
      "Tasks.base": "views: [{}]",
      "Work/Plans/Road.base": "views: [{name: road}]",
      "Work/Road.base": "views: [{name: short}]",
      ".hidden/Secret.base": "views: [{}]",
      "a.md": "# a",
    },
  });
  uninstall = host.install();
});
afterEach(() => {
  uninstall();
  vi.useRealTimers();
});

test.each([
  ["Tasks.base", "views: [{}]"],
  ["/Tasks.base ", "views: [{}]"],
  ["tasks.BASE", "views: [{}]"],
  ["Plans/Road.base", "views: [{name: road}]"],
  ["Road.base", "views: [{name: short}]"],
  ["Secret.base", null],
  ["../Tasks.base", null],
  ["a.md", null],
  ["Missing.base", null],
])("the embed path %j reads %j", async (written, text) => {
  expect(await readBase(written, 1)).toBe(text);
});

test("the notes are read once per epoch, again after a failure and after a refresh 600 ms after a change", async () => {
  // Fresh modules, so that the Bases subscribe to this test's host.
  uninstall();
  vi.resetModules();
  const { FakeHost: FreshHost } = await import("../native/testing/fakeHost");
  const { baseNotes, onBaseRefresh } = await import("./baseData");
  host = new FreshHost();
  uninstall = host.install();
  let answers = 0;
  host.answer("list_base_notes", () => {
    answers++;
    if (answers === 1) throw "no channel is open";
    return [{ path: "a.md", frontmatter: { x: 1 }, links: [], tags: ["t"], mtime: 5 }];
  });
  await expect(baseNotes(7)).rejects.toBe("no channel is open");
  expect(await baseNotes(7)).toEqual([{ path: "a.md", frontmatter: { x: 1 }, links: [], tags: ["t"], mtime: 5000 }]);
  await baseNotes(7);
  expect(answers).toBe(2);

  vi.useFakeTimers();
  const refreshed = vi.fn();
  const stop = onBaseRefresh(refreshed);
  await vi.advanceTimersByTimeAsync(0);
  host.emitFilesChanged(["picture.png"]);
  vi.advanceTimersByTime(1000);
  expect(refreshed).not.toHaveBeenCalled();
  host.emitFilesChanged(["x.BASE"]);
  vi.advanceTimersByTime(400);
  host.emitFilesChanged(["b.md"]);
  vi.advanceTimersByTime(599);
  expect(refreshed).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  expect(refreshed).toHaveBeenCalledTimes(1);
  await baseNotes(7);
  expect(answers).toBe(3);
  stop();
});
