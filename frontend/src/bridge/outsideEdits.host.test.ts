// @vitest-environment node
// Outside edits of the note open on screen, against a real `tavlen --serve`: another process writes
// the file while the note is being typed in; the host's `files-changed` reaches the open-note host,
// the change is merged into the open document, and the file then holds the merged text.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { startServe } from "../../../tests/host/support.mjs";
import * as commands from "../native/commands";
import { onFileChange } from "../native/events";
import { useTransport } from "../native/transport";
import { FetchEventSource } from "./testing/fetchEventSource";
import { useServedHost } from "./testing/servedTransport";
import { OpenNoteHost } from "./openNoteHost";
import { vaultScopes } from "./vaultScopes";

const folder = mkdtempSync(join(tmpdir(), "tavlen-outside-"));
const file = join(folder, "note.md");
let server: Awaited<ReturnType<typeof startServe>>;

beforeAll(async () => {
  writeFileSync(file, "# Note\n\nfirst paragraph\n\nlast paragraph\n");
  server = await startServe({ binary: process.env.TAVLEN_BINARY ?? join(__dirname, "../../../build/tavlen") });
  useServedHost(server.base, server.token, FetchEventSource);
});

afterAll(async () => {
  vaultScopes.end();
  useTransport(undefined);
  await server.stop();
  rmSync(folder, { recursive: true, force: true });
});

describe("outside edits of the open note", { timeout: 60_000 }, () => {
  it("are merged into the open document, and the file then holds the merged text", async () => {
    const epoch = ((await commands.openVault(folder)) as { epoch: number }).epoch;
    vaultScopes.begin({ vaultPath: folder, vaultEpoch: epoch });
    const notes = new OpenNoteHost(undefined, { config: { ingestDebounceMs: 20, egestDebounceMs: 100 } });
    const stop = await onFileChange((change) => notes.handleFileChanged(change.path));
    const bridge = await notes.openNote("note.md", "doc-outside");

    // Typed here and written by another program at the same time, in different paragraphs.
    bridge.edit((t) => t.insert(t.toString().indexOf("first"), "typed here, "));
    execFileSync(process.execPath, [
      "-e",
      "const fs = require('fs'); const p = process.argv[1]; fs.writeFileSync(p, fs.readFileSync(p, 'utf8').replace('last', 'outside, last'));",
      file,
    ]);
    const merged = "# Note\n\ntyped here, first paragraph\n\noutside, last paragraph\n";
    await vi.waitFor(() => expect(bridge.serialize()).toBe(merged), { timeout: 20_000, interval: 50 });
    await vi.waitFor(() => expect(readFileSync(file, "utf8")).toBe(merged), { timeout: 20_000, interval: 50 });

    // A second outside change, while nothing is typed here, is taken as it is.
    execFileSync(process.execPath, [
      "-e",
      "require('fs').appendFileSync(process.argv[1], 'appended outside\\n')",
      file,
    ]);
    await vi.waitFor(() => expect(bridge.serialize()).toBe(merged + "appended outside\n"), {
      timeout: 20_000,
      interval: 50,
    });
    await notes.closeCurrent();
    expect(readFileSync(file, "utf8")).toBe(merged + "appended outside\n");
    stop();
  });
});
