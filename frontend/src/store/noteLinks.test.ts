// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { noteLinkFor } from "../rules/appLinks";
import { currentNotices, dismissNotice, onNotices } from "../bridge/notices";
import { storeOnStandin, type StoreOnStandin } from "./testing/storeOnStandin";
import {
  type LinkNeeds,
  NOTE_NOT_OPENED,
  NO_ACCESS,
  SIGN_IN_FOR_NOTE,
  UNREACHABLE_NOTE,
  folderFirst,
  syncingFor,
} from "./noteLinks";

let run: StoreOnStandin | undefined;
afterEach(async () => {
  await run?.stop();
  run = undefined;
  for (const n of currentNotices()) dismissNotice(n.id);
});

const waits = { noticeMs: 30, pollMs: 5, giveUpMs: 300, busyGiveUpMs: 600 };
const texts = () => currentNotices().map((n) => n.text);

/** Ada on the stand-in with two channels, "Notes" on screen; the link's note is in "Plans". */
async function twoChannels() {
  run = await storeOnStandin({ linkWaits: waits });
  const { store, standin, orgId, vaultId } = run;
  const plans = standin.state.addVault({ organizationId: orgId, name: "Plans" }).id;
  const docId = standin.state.addNote({ vaultId: plans, relPath: "Ideas/p.md" }).docId;
  const listed = (id: string, name: string) => ({ id, orgId, name, orgName: "Team", access: "edit" as const });
  const opened: string[] = [];
  const switches: unknown[] = [];
  store.setState({
    authStatus: "signed-in",
    organizations: [{ id: orgId, name: "Team" }],
    vaults: [listed(vaultId, "Notes"), listed(plans, "Plans")],
    openNoteByPath: async (path: string) => void opened.push(path),
    // The switch puts the channel on screen; its registry learns the note a little later.
    setActiveOrganization: async (org: string, options: { vaultId: string }) => {
      switches.push([org, options.vaultId]);
      store.setState({ vault: { ...store.getState().vault!, serverVaultId: options.vaultId } });
      setTimeout(() => store.setState({ docIdByPath: new Map([["Ideas/p.md", docId]]) }), 60);
    },
  } as never);
  return { ...run, plans, docId, opened, switches, url: noteLinkFor({ orgId, docId }) };
}

describe("openNoteLink against the stand-in", () => {
  it("switches to the note's channel, shows the syncing notice while it waits, and opens the note", async () => {
    const { store, orgId, plans, opened, switches, url } = await twoChannels();
    const seen: string[] = [];
    const stop = onNotices((list) => seen.push(...list.map((n) => n.text)));
    await store.getState().openNoteLink(url);
    stop();
    expect(switches).toEqual([[orgId, plans]]);
    expect(opened).toEqual(["Ideas/p.md"]);
    expect(seen).toContain(syncingFor("Plans"));
    expect(texts()).not.toContain(syncingFor("Plans"));
  });

  it("remembers a link opened signed out and opens it after sign-in", async () => {
    const { store, opened, url } = await twoChannels();
    store.setState({ authStatus: "signed-out" });
    await store.getState().openNoteLink(url);
    expect([store.getState().authPrompt, texts()]).toEqual(["note-link", [SIGN_IN_FOR_NOTE]]);
    store.setState({ authStatus: "signed-in" });
    await store.getState().openPendingNoteLink();
    expect(opened).toEqual(["Ideas/p.md"]);
  });

  it("asks to switch when only a second stored account has the workspace", async () => {
    run = await storeOnStandin({ linkWaits: waits }, ["bea@example.com"]);
    const { store, standin, held } = run;
    const bea = held[1];
    const theirs = standin.state.addOrg({ name: "Theirs", ownerId: bea.userId }).id;
    bea.organisations = [{ id: theirs }];
    const refresh = vi.fn(async () => {});
    store.setState({ authStatus: "signed-in", refreshVault: refresh } as never);
    const url = noteLinkFor({ orgId: theirs, docId: "d1" });
    await store.getState().openNoteLink(url);
    expect(refresh).toHaveBeenCalled();
    expect(store.getState().noteLinkAsk).toEqual({ url, key: bea.key, email: bea.email, signedIn: true });
    expect(texts()).toEqual([]);
  });

  it("says the note is out of reach when the server refuses its token, with a way to another account", async () => {
    const { store, standin, url } = await twoChannels();
    standin.faults.set("POST /api/sync-token", { status: 403, code: "no_access" });
    await store.getState().openNoteLink(url);
    const notice = currentNotices().at(-1)!;
    expect([notice.text, notice.tone, notice.action?.label]).toEqual([
      NO_ACCESS,
      "error",
      "Sign in with another account",
    ]);
    notice.action!.run();
    expect(store.getState().authPrompt).toBe("another-account");
  });

  it.each([
    [true, "offline", UNREACHABLE_NOTE],
    [true, "synced", NOTE_NOT_OPENED],
    [false, "offline", NOTE_NOT_OPENED],
  ])("gives up when the note never arrives (sync %s, %s)", async (syncEnabled, syncStatus, text) => {
    const { store, url } = await twoChannels();
    store.setState({
      syncEnabled,
      syncStatus,
      setActiveOrganization: async () => {},
    } as never);
    await store.getState().openNoteLink(url);
    expect(texts()).toEqual([text]);
  });

  it("waits for the channel's folder to be chosen and opens the note afterwards", async () => {
    const { store, plans, opened, url } = await twoChannels();
    const switchTo = (store.getState() as LinkNeeds).setActiveOrganization!;
    store.setState({
      setActiveOrganization: async (org: string, options: { vaultId: string }) => {
        await switchTo(org, options);
        store.setState({ pendingVaultFolder: { vaultId: plans } as never });
      },
    } as never);
    await store.getState().openNoteLink(url);
    expect([opened, texts()]).toEqual([[], [folderFirst("Plans")]]);
    store.setState({ pendingVaultFolder: null });
    await store.getState().openPendingNoteLink(run!.orgId);
    expect(opened).toEqual(["Ideas/p.md"]);
  });

  it("does nothing for a link that is not a shared-note link", async () => {
    const { store, switches } = await twoChannels();
    await store.getState().openNoteLink("https://elsewhere.example/page");
    expect([switches, texts()]).toEqual([[], []]);
  });
});
