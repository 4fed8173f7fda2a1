import { act } from "react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { testRoot } from "../testing/testRoot";
import { typeInto } from "../testing/typeInto";
import { FileChooserHost } from "./FileChooser";
import { followFileDialogs } from "./fileChooser";

const root = testRoot();
let host: FakeHost;
let stops: (() => void)[] = [];
beforeEach(() => {
  host = new FakeHost();
  stops = [host.install(), followFileDialogs()];
});
afterEach(() => {
  // The dialogs waiting are the module's own: each test's goes with it.
  for (const id of [1, 2]) host.emit("file-dialog:closed", { id });
  stops.forEach((stop) => stop());
});

const listing = (path: string, names: string[]) => ({
  places: [{ label: "Home", path: "/home" }],
  path,
  parent: "/home",
  entries: names.map((name) => ({ name, folder: true })),
});
const settle = () => act(async () => new Promise((done) => setTimeout(done, 10)));
/** Shows the chooser for `request`, as the host's dialog event does. */
async function openChooser(request: { id: number; kind: string; name?: string }) {
  root.render(<FileChooserHost />);
  host.emit("file-dialog:open", request);
  await settle();
}
/** Types `path` in the folder path field and sends it with the keyboard in the field. */
async function sendPath(path: string) {
  const field = document.querySelector<HTMLInputElement>('input[aria-label="Folder path"]')!;
  typeInto(field, path);
  field.focus();
  await act(async () => field.form!.requestSubmit());
}
const shown = () => [...document.querySelectorAll(".file-chooser-entry")].map((e) => e.textContent);

it("shows the folder asked for last, though the one it opened in answers after it", async () => {
  let openedIn: (value: unknown) => void = () => {};
  host.answer("list_chooser_folder", (a) =>
    a.path === "/home/Outside"
      ? listing("/home/Outside", ["Trip", "Work"])
      : new Promise((done) => (openedIn = () => done(listing("/home", ["Outside"])))),
  );
  await openChooser({ id: 1, kind: "folder" });
  await sendPath("/home/Outside");
  await settle();
  expect(shown().join(" ")).toContain("Work");
  // The folder the chooser opened in answers now, late: the typed folder stays on show.
  await act(async () => openedIn(null));
  await settle();
  expect(shown().join(" ")).toContain("Work");
  expect(shown().join(" ")).not.toContain("Outside");
});

it("leaves the keyboard in the file name when the person went there while the folder came", async () => {
  let typedFolder: (value: unknown) => void = () => {};
  host.answer("list_chooser_folder", (a) =>
    a.path === "/home/Exports"
      ? new Promise((done) => (typedFolder = () => done(listing("/home/Exports", ["Notes"]))))
      : listing("/home", ["Exports"]),
  );
  await openChooser({ id: 2, kind: "save", name: "Home.md" });
  await sendPath("/home/Exports");
  const name = document.querySelector<HTMLInputElement>(".file-chooser-name input")!;
  name.focus();
  await act(async () => typedFolder(null));
  await settle();
  expect(shown().join(" ")).toContain("Notes");
  expect(document.activeElement).toBe(name);
});

it("keeps the highlighted entry when the folder on show is listed again and answers late", async () => {
  let again: (value: unknown) => void = () => {};
  let asks = 0;
  host.answer("list_chooser_folder", () =>
    ++asks === 1
      ? listing("/home/Outside", ["Trip", "Work"])
      : new Promise((done) => (again = () => done(listing("/home/Outside", ["Trip", "Work"])))),
  );
  await openChooser({ id: 1, kind: "folder" });
  await sendPath("/home/Outside");
  // The person goes to the list and highlights Work while the second listing is under way.
  const list = document.querySelector<HTMLElement>('[role="listbox"]')!;
  list.focus();
  for (const key of ["Home", "ArrowDown"])
    await act(async () => void list.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true })));
  const highlighted = () => document.querySelector(".file-chooser-entry.is-active")?.textContent ?? "";
  expect(highlighted()).toContain("Work");
  await act(async () => again(null));
  await settle();
  expect(highlighted()).toContain("Work");
});
