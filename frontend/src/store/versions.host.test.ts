// @vitest-environment node
// A version restored and a checkpoint reverted reach the note's file on disk: a real host keeps
// the channel folder, the note's bridge and live session follow the stand-in's copy, and the
// store's version actions drive the stand-in.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { WebSocket } from "ws";
import { NoteBridge } from "../bridge/noteBridge";
import { bridgeIo } from "../bridge/standardIo";
import * as commands from "../native/commands";
import { serveForPage, stopServed, type ServedHost } from "../native/testing/hostForTests";
import { ServerClient } from "../server/serverClient";
import { NoteSession, type NoteSessionOptions } from "../sync/noteSession";
import { OpenNoteSession, type OpenNoteEngine } from "../sync/openNoteSession";
import { quietOpenNoteHost } from "../sync/testing/quietOpenNoteHost";
import { standinSessionApi } from "../sync/testing/standinApi";
import { standinWithNote, until, type StandinNote } from "../sync/testing/standinFixture";
import { initialState } from "./appState";
import type { AppState } from "./appStateTypes";
import { idleScreenSync } from "./syncParts";
import { versionActions } from "./versions";

const folder = mkdtempSync(join(tmpdir(), "tavlen-versions-"));
let server: ServedHost | undefined;
let note: StandinNote;

beforeAll(async () => {
  server = await serveForPage();
  note = await standinWithNote();
});
afterAll(async () => {
  await note?.standin.stop();
  await stopServed(server);
  rmSync(folder, { recursive: true, force: true });
});

/** The open note's live session with an engine that knows only this note. */
function liveSession(bridge: NoteBridge) {
  const { standin, docId, token, userId, vaultId } = note;
  const engine = {
    isSyncable: () => true,
    registry: { getMapping: () => ({ docId }), heldEdits: () => false },
    holdsUnsettledEdits: () => false,
    client: standinSessionApi(standin.url, token),
    presenceIdentity: () => ({ id: userId, name: "Ada" }),
    scope: { vaultId },
    noteSession: (options: NoteSessionOptions) => new NoteSession(options),
    ...Object.fromEntries(
      [
        "setSuppressedDoc",
        "forgetEmptyVerdict",
        "heldOnUnlock",
        "reportOpenDocState",
        "confirmOpenDocPushed",
        "releaseForOpen",
        "settleHeldForOpen",
        "holdDocUntil",
      ].map((name) => [name, () => {}]),
    ),
  } as unknown as OpenNoteEngine;
  const open = new OpenNoteSession({ engine: () => engine, host: quietOpenNoteHost, sessionOptions: { WebSocket } });
  open.open(bridge, "a.md", docId);
  return open;
}

it("a restored version and a reverted checkpoint land in the note's file", { timeout: 60_000 }, async () => {
  const { standin, docId, token, vaultId } = note;
  writeFileSync(join(folder, "a.md"), "first draft\n");
  const epoch = ((await commands.openVault(folder)) as { epoch: number }).epoch;
  const bridge = await NoteBridge.open(bridgeIo(epoch), { docId, path: "a.md" });
  const session = liveSession(bridge);
  const onDisk = async (text: string) => {
    const deadline = Date.now() + 20_000;
    while (readFileSync(join(folder, "a.md"), "utf8") !== text) {
      if (Date.now() > deadline) throw new Error(`the file never read ${JSON.stringify(text)}`);
      await bridge.flushEgest();
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  await until(() => standin.docs.text(docId) === "first draft\n", "the file's text to reach the server", 20_000);

  let state: AppState = {
    ...initialState(),
    syncEnabled: true,
    vault: { path: folder, name: "Notes", epoch, key: folder, serverVaultId: vaultId },
  };
  const client = new ServerClient({ baseUrl: standin.url, token });
  const actions = versionActions({
    set: (partial) => void (state = { ...state, ...partial }),
    get: () => state,
    scope: { client: () => client, channelId: () => vaultId, syncOn: () => true },
    screenSync: idleScreenSync(),
  });

  await actions.openVersionPanel(docId);
  const [first] = state.noteVersions as { id: string }[];
  await actions.createCheckpoint("first");
  standin.docs.setText(docId, "second draft\n");
  await onDisk("second draft\n");

  await actions.revertToVersion(first.id);
  expect(standin.docs.text(docId)).toBe("first draft\n");
  await onDisk("first draft\n");

  standin.docs.setText(docId, "third draft\n");
  await onDisk("third draft\n");
  const [checkpoint] = state.checkpoints as { id: string }[];
  await actions.revertVaultToCheckpoint(checkpoint.id);
  expect(standin.docs.text(docId)).toBe("first draft\n");
  await onDisk("first draft\n");

  session.close();
  bridge.destroy();
});
