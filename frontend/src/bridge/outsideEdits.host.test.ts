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
import { createTransport, useTransport, type EventSourceLike } from "../native/transport";
import { OpenNoteHost } from "./openNoteHost";
import { vaultScopes } from "./vaultScopes";

type Listener = (event: { data: string }) => void;

/** The server-sent events of the serve door, read over fetch (Node has no EventSource). */
class FetchEventSource implements EventSourceLike {
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly abort = new AbortController();
  constructor(url: string) {
    void this.read(url).catch(() => {});
  }
  private async read(url: string): Promise<void> {
    const response = await fetch(url, { signal: this.abort.signal });
    const decoder = new TextDecoder();
    let buffer = "";
    for await (const chunk of response.body as unknown as AsyncIterable<Uint8Array>) {
      buffer += decoder.decode(chunk, { stream: true });
      for (let end = buffer.indexOf("\n\n"); end >= 0; end = buffer.indexOf("\n\n")) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        let type = "message";
        const data: string[] = [];
        for (const line of block.split("\n")) {
          if (line.startsWith("event:")) type = line.slice(6).trim();
          else if (line.startsWith("data:")) data.push(line.slice(5).replace(/^ /, ""));
        }
        for (const listener of this.listeners.get(type) ?? []) listener({ data: data.join("\n") });
      }
    }
  }
  addEventListener(type: string, listener: Listener): void {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }
  removeEventListener(type: string, listener: Listener): void {
    this.listeners.get(type)?.delete(listener);
  }
  close(): void {
    this.abort.abort();
  }
}

const folder = mkdtempSync(join(tmpdir(), "tavlen-outside-"));
const file = join(folder, "note.md");
let server: Awaited<ReturnType<typeof startServe>>;

beforeAll(async () => {
  writeFileSync(file, "# Note\n\nfirst paragraph\n\nlast paragraph\n");
  server = await startServe({ binary: process.env.TAVLEN_BINARY ?? join(__dirname, "../../../build/tavlen") });
  useTransport(
    createTransport({
      location: {
        protocol: "http:",
        origin: server.base.replace(/\/$/, ""),
        href: `${server.base}?token=${server.token}`,
      },
      history: { replaceState: () => {} },
      fetch,
      EventSource: FetchEventSource,
      host: {},
    }),
  );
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
