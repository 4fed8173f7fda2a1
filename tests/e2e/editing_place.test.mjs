// Where each person in a note works, on the real page beside the stand-in: Ada's editor tells the
// others in the note the line of her cursor and when she was there, and the roster shows that line
// and its age for her and for Bob, who is in the note through a live session of his own.
import { test, expect } from "./fixtures.mjs";
import { openNote } from "./channelOnPage.mjs";
import {
  addChannelsWithNotes,
  downloadInSync,
  onHostBeside,
  signInOnPage,
  standinWithAcme,
} from "./signInPage.mjs";
import { WebSocket } from "../standin/deps.mjs";
import {
  HocuspocusProvider,
  HocuspocusProviderWebsocket,
} from "../../frontend/node_modules/@hocuspocus/provider/dist/hocuspocus-provider.esm.js";

test("the roster shows the line each person edits and how long ago, Ada's line reaching Bob", async ({
  page,
  consoleLines,
}) => {
  test.slow();
  const { standin, ada, org } = await standinWithAcme();
  const bob = standin.state.addUser({ email: "bob@example.com", name: "Bob" });
  standin.state.addMember(org.id, bob.id);
  let provider = null;
  let socket = null;
  await onHostBeside(standin, consoleLines, async (server) => {
    const { Plans: plans } = addChannelsWithNotes(standin, org, {
      Plans: { "Plan.md": "one\ntwo\nthree\nfour\nfive\n" },
    });
    const docId = standin.state.notesOf(plans.id)[0].docId;
    await signInOnPage(page, server, standin);
    await downloadInSync(page, "Plans");
    await openNote(page, "Plan.md");
    const editor = page.locator(
      '.editor-column[data-path="Plan.md"] .cm-content',
    );
    await expect(editor).toContainText("three");

    socket = new HocuspocusProviderWebsocket({
      url: `${standin.url.replace("http", "ws")}/sync`,
      WebSocketPolyfill: WebSocket,
    });
    provider = new HocuspocusProvider({
      websocketProvider: socket,
      name: `vault:${plans.id}/note:${docId}`,
      token: standin.state.mintSyncToken({
        userId: bob.id,
        docId,
        vaultId: plans.id,
        readOnly: false,
      }),
    });
    provider.attach();
    provider.awareness.setLocalStateField("user", { id: bob.id, name: "Bob" });
    provider.awareness.setLocalStateField("activity", {
      line: 4,
      at: Date.now(),
    });

    // Ada puts her cursor on the third line: Bob's session hears it.
    await editor.getByText("three", { exact: true }).click();
    const adasActivity = () =>
      [...provider.awareness.getStates().values()].find(
        (s) => s.user?.id === ada.id,
      )?.activity ?? null;
    await expect.poll(() => adasActivity()?.line, { timeout: 30_000 }).toBe(3);
    expect(Math.abs(Date.now() - adasActivity().at)).toBeLessThan(60_000);

    const bar = page.locator(".presence-bar");
    await expect(bar).toHaveAttribute("aria-label", /^2 here: /, {
      timeout: 30_000,
    });
    await bar.hover();
    const roster = page.getByRole("dialog", { name: "2 people here" });
    const row = (name) =>
      roster.locator(".presence-roster-row", { hasText: name });
    await expect(
      row("Ada (you)").locator(".presence-roster-status"),
    ).toHaveText("Editing line 3 · just now");
    await expect(row("Bob").locator(".presence-roster-status")).toHaveText(
      "Editing line 4 · just now",
    );

    // Moving on to the fifth line moves Ada's line for both.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => adasActivity()?.line).toBe(5);
    await bar.hover();
    await expect(
      row("Ada (you)").locator(".presence-roster-status"),
    ).toHaveText("Editing line 5 · just now");
  }).finally(() => {
    provider?.destroy();
    socket?.destroy();
  });
});
