// The note pane's test page on a channel folder of its own: `files` written under the home's
// Documents, the pane opened on `note` and ready.
import fs from "node:fs";
import path from "node:path";
import { expect, openTestPage } from "./fixtures.mjs";

let channels = 0;

/** A channel folder named `{prefix} {n}` holding `files`, with the pane opened on `note`. */
export async function openPane(page, serve, files, note = "Home.md", prefix = "Pane") {
  const folder = path.join(serve.home, "Documents", `${prefix} ${++channels}`);
  fs.mkdirSync(folder, { recursive: true });
  for (const [name, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
    fs.writeFileSync(path.join(folder, name), content);
  }
  await openTestPage(page, serve, "pane", `&folder=${encodeURIComponent(folder)}&note=${encodeURIComponent(note)}`);
  await expect(page.locator("#root")).toHaveAttribute("data-ready", "true");
  return folder;
}
