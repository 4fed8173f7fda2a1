// @vitest-environment node
import { afterEach, expect, it } from "vitest";
import { FakeHost } from "./testing/fakeHost";
import { confirm, fileManagerLabel, openChannelLabel, openPath } from "./shellHelpers";
import { isolateName } from "./isolate";

let uninstall: (() => void) | undefined;
afterEach(() => uninstall?.());

it("wraps a name in isolates, dropping the ones it carried", () => {
  expect(isolateName("a\u2068b\u2069c")).toBe("\u2068abc\u2069");
});

it.each([
  ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "Reveal in Finder", "Open channel in Finder"],
  ["Mozilla/5.0 (iPad; CPU OS 17_0)", "Reveal in Finder", "Open channel in Finder"],
  ["Mozilla/5.0 (Windows NT 10.0; Win64)", "Show in Explorer", "Open channel in Explorer"],
  ["Mozilla/5.0 (X11; Linux x86_64)", "Show in file manager", "Open channel in file manager"],
])("labels for %s", (agent, reveal, channel) => {
  expect([fileManagerLabel(agent), openChannelLabel(agent)]).toEqual([reveal, channel]);
});

it("a confirmation is true only for its OK label; opening falls back to revealing", async () => {
  const host = new FakeHost();
  uninstall = host.install();
  let pressed = "Keep";
  host.answer("plugin:dialog:message", () => pressed);
  expect(await confirm("Delete?", { okLabel: "Keep", cancelLabel: "Drop" })).toBe(true);
  pressed = "Yes";
  expect(await confirm("Delete?", { okLabel: "Keep" })).toBe(false);
  expect(await confirm("Delete?", "Title")).toBe(true);
  expect(host.calls[1].body).toMatchObject({ buttons: ["Keep", "No"] });
  host.refuse("plugin:opener:open-path", "no handler");
  host.answer("plugin:opener:reveal-item-in-dir", () => null);
  await openPath("/a/b.pdf");
  expect(host.names().slice(-2)).toEqual(["plugin:opener:open-path", "plugin:opener:reveal-item-in-dir"]);
});
