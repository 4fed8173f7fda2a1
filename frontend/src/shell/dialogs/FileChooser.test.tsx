import { act } from "react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { testRoot } from "../testing/testRoot";
import { FileChooserHost } from "./FileChooser";
import { followFileDialogs } from "./fileChooser";

const root = testRoot();
let host: FakeHost;
let stops: (() => void)[] = [];
beforeEach(() => {
  host = new FakeHost();
  stops = [host.install(), followFileDialogs()];
});
afterEach(() => stops.forEach((stop) => stop()));

const listing = (path: string, names: string[]) => ({
  places: [{ label: "Home", path: "/home" }],
  path,
  parent: "/home",
  entries: names.map((name) => ({ name, folder: true })),
});
const settle = () => act(async () => new Promise((done) => setTimeout(done, 10)));
const shown = () => [...document.querySelectorAll(".file-chooser-entry")].map((e) => e.textContent);

it("shows the folder asked for last, though the one it opened in answers after it", async () => {
  let openedIn: (value: unknown) => void = () => {};
  host.answer("list_chooser_folder", (a) =>
    a.path === "/home/Outside"
      ? listing("/home/Outside", ["Trip", "Work"])
      : new Promise((done) => (openedIn = () => done(listing("/home", ["Outside"])))),
  );
  root.render(<FileChooserHost />);
  host.emit("file-dialog:open", { id: 1, kind: "folder" });
  await settle();
  const field = document.querySelector<HTMLInputElement>('input[aria-label="Folder path"]')!;
  await act(async () => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(field, "/home/Outside");
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => field.form!.requestSubmit());
  await settle();
  expect(shown().join(" ")).toContain("Work");
  // The folder the chooser opened in answers now, late: the typed folder stays on show.
  await act(async () => openedIn(null));
  await settle();
  expect(shown().join(" ")).toContain("Work");
  expect(shown().join(" ")).not.toContain("Outside");
});
